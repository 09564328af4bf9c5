# Installs the built tree into a scratch prefix and uses it as another project would: through
# find_package and, when pkg-config is present, through parcelon.pc.
# Run with cmake -P; the variables set by tests/CMakeLists.txt name the build, the install layout
# and the tools.
cmake_minimum_required(VERSION 3.25)

function(run_step what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${what} failed (${status}):\n${out}")
  endif()
  set(step_output "${out}" PARENT_SCOPE)
endfunction()

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

run_step("Installing" ${CMAKE_COMMAND} --install ${BUILD_DIR} --config ${CONFIG} --prefix ${prefix})

set(expected
  ${BINDIR}/parcelon ${MANDIR}/man1/parcelon.1
  ${LIBDIR}/libparcelon.a ${INCLUDEDIR}/parcelon/codec/CRC32.h ${INCLUDEDIR}/parcelon/share/Misc.h
  ${INCLUDEDIR}/parcelon/piece/PieceFormat.h
  ${LIBDIR}/cmake/parcelon/parcelonConfig.cmake ${LIBDIR}/cmake/parcelon/parcelonConfigVersion.cmake
  ${LIBDIR}/pkgconfig/parcelon.pc)
if(HAS_UNPARCELON)
  list(APPEND expected ${BINDIR}/unparcelon ${MANDIR}/man1/unparcelon.1)
endif()
foreach(file IN LISTS expected)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "Not installed: ${file}")
  endif()
endforeach()

# The consumer project, built with the same compiler and generator against the scratch prefix only.
run_step("Configuring the consumer" ${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${WORK_DIR}/build
  -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DCMAKE_BUILD_TYPE=${CONFIG}
  -DCMAKE_EXE_LINKER_FLAGS=${LINK_FLAGS} -DCMAKE_PREFIX_PATH=${prefix})
file(STRINGS ${WORK_DIR}/build/CMakeCache.txt found REGEX "^parcelon_DIR:")
if(NOT found STREQUAL "parcelon_DIR:PATH=${prefix}/${LIBDIR}/cmake/parcelon")
  message(FATAL_ERROR "The consumer found another parcelon: ${found}")
endif()
run_step("Building the consumer" ${CMAKE_COMMAND} --build ${WORK_DIR}/build --config ${CONFIG})
set(consumer ${WORK_DIR}/build/consumer)
if(NOT EXISTS ${consumer})
  set(consumer ${WORK_DIR}/build/${CONFIG}/consumer)
endif()
run_step("Running the consumer" ${consumer})
message(STATUS "find_package consumer: ${step_output}")

find_program(PKG_CONFIG pkg-config)
if(NOT PKG_CONFIG)
  message(STATUS "pkg-config not found; parcelon.pc not tried")
  return()
endif()
run_step("pkg-config" ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${prefix}/${LIBDIR}/pkgconfig
  ${PKG_CONFIG} --cflags --libs parcelon)
string(STRIP "${step_output}" flags)
message(STATUS "pkg-config --cflags --libs parcelon: ${flags}")
separate_arguments(flags UNIX_COMMAND "${flags}")
separate_arguments(link_flags UNIX_COMMAND "${LINK_FLAGS}")
run_step("Compiling with the pkg-config flags" ${CXX_COMPILER} -std=c++20 ${CONSUMER_DIR}/main.cpp
  ${flags} ${link_flags} -o ${WORK_DIR}/pc_consumer)
run_step("Running the pkg-config consumer" ${WORK_DIR}/pc_consumer)
