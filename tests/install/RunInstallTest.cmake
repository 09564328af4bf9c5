# SPDX-License-Identifier: MIT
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

set(headers ${INCLUDEDIR}/parcelon)
set(completions ${DATADIR}/bash-completion/completions)
set(expected
  ${BINDIR}/parcelon ${MANDIR}/man1/parcelon.1 ${completions}/parcelon
  ${LIBDIR}/libparcelon.a
  ${LIBDIR}/cmake/parcelon/parcelonConfig.cmake ${LIBDIR}/cmake/parcelon/parcelonConfigVersion.cmake
  ${LIBDIR}/pkgconfig/parcelon.pc)
foreach(header IN ITEMS
    stream/BufferedTransformation.h stream/ByteQueue.h stream/Filter.h stream/StreamSpans.h
    codec/CRC32.h codec/HashModule.h codec/HashSpans.h codec/Base64Encoder.h codec/Base64Decoder.h
    kernels/KernelChoice.h kernels/LineGeometry.h kernels/FieldWords.h
    share/Misc.h share/KernelChoice.h share/Fork.h share/Join.h share/ShareFork.h share/ShareJoin.h
    share/OsRandomSource.h files/FileSource.h files/FileSink.h
    piece/PieceFormat.h piece/PieceHeader.h piece/PieceChecksum.h piece/PieceFinder.h
    piece/PieceWriter.h piece/PieceReader.h piece/Pieces.h piece/PieceCounts.h)
  list(APPEND expected ${headers}/${header})
endforeach()
if(HAS_UNPARCELON)
  list(APPEND expected ${BINDIR}/unparcelon ${MANDIR}/man1/unparcelon.1 ${completions}/unparcelon)
endif()
if(HAS_OCR_HELPER)
  list(APPEND expected ${LIBEXECDIR}/parcelon/unparcelon-ocr)
endif()
foreach(file IN LISTS expected)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "Not installed: ${file}")
  endif()
endforeach()

# The installed unparcelon finds its installed OCR helper from its own place, and reads a scan.
if(HAS_OCR_HELPER)
  run_step("Reading a scan with the installed unparcelon" ${prefix}/${BINDIR}/unparcelon -t ${SCAN_FIXTURES}/text-layer.pdf)
endif()

# The programs' own layer, the kernels and the internals of the public folders stay in the build;
# of kernels/ only the three headers of values that the public headers name are installed.
set(public_kernel_headers kernels/KernelChoice.h kernels/LineGeometry.h kernels/FieldWords.h)
file(GLOB_RECURSE installed_headers RELATIVE ${prefix}/${headers} ${prefix}/${headers}/*)
foreach(header IN LISTS installed_headers)
  if(header IN_LIST public_kernel_headers)
    continue()
  endif()
  if(header MATCHES "^(app|kernels)/|Kernels[^/]*\\.h$|(^|/)WordLanes\\.h$|(^|/)(MailDecoding|TextRules)\\.h$")
    message(FATAL_ERROR "An internal header is installed: ${header}")
  endif()
endforeach()

# The library holds the library only: no object made from a source of the programs' own layer app/.
run_step("Listing the library's objects" ${AR} t ${prefix}/${LIBDIR}/libparcelon.a)
string(STRIP "${step_output}" objects)
string(REPLACE "\n" ";" objects "${objects}")
file(GLOB app_sources RELATIVE ${APP_DIR} ${APP_DIR}/*.cpp)
foreach(object IN LISTS objects)
  get_filename_component(source "${object}" NAME_WLE)
  if(source IN_LIST app_sources)
    message(FATAL_ERROR "libparcelon.a holds ${object}, made from app/${source}")
  endif()
endforeach()

# Every installed header compiles on its own, from the installed tree alone, without a warning
# about a narrowing conversion: the installed set is closed and a consumer's -Wconversion stays
# quiet.
set(header_check_flags -std=c++20 -fsyntax-only -Wall -Wextra -Wconversion -Werror -I${prefix}/${INCLUDEDIR})
foreach(header IN LISTS installed_headers)
  file(WRITE ${WORK_DIR}/header_check.cpp "#include <parcelon/${header}>\n")
  run_step("Compiling ${header} alone" ${CXX_COMPILER} ${header_check_flags} ${WORK_DIR}/header_check.cpp)
endforeach()

# The consumer project, built with the same compiler and generator against the scratch prefix only.
run_step("Configuring the consumer" ${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${WORK_DIR}/build
  -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DCMAKE_BUILD_TYPE=${CONFIG}
  -DCMAKE_EXE_LINKER_FLAGS=${LINK_FLAGS} -DCMAKE_SHARED_LINKER_FLAGS=${LINK_FLAGS} -DCMAKE_PREFIX_PATH=${prefix})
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
if(NOT flags MATCHES "(^| )-std=c\\+\\+20( |$)")
  message(FATAL_ERROR "parcelon.pc does not carry -std=c++20: ${flags}")
endif()
separate_arguments(flags UNIX_COMMAND "${flags}")
separate_arguments(link_flags UNIX_COMMAND "${LINK_FLAGS}")
set(warnings -Wall -Wextra -Wconversion -Werror)
# No -std of our own: the .pc file's flags must bring C++20 (without it g++ 12 refuses std::span).
run_step("Linking a shared library with the pkg-config flags" ${CXX_COMPILER} ${warnings} -fPIC -shared
  ${CONSUMER_DIR}/ConsumerLibrary.cpp ${flags} ${link_flags} -o ${WORK_DIR}/libpc_consumer.so)
run_step("Compiling with the pkg-config flags" ${CXX_COMPILER} ${warnings} -I${CONSUMER_DIR}
  ${CONSUMER_DIR}/main.cpp -L${WORK_DIR} -lpc_consumer -Wl,-rpath,${WORK_DIR} ${flags} ${link_flags}
  -o ${WORK_DIR}/pc_consumer)
run_step("Running the pkg-config consumer" ${WORK_DIR}/pc_consumer)
message(STATUS "pkg-config consumer: ${step_output}")
