// SPDX-License-Identifier: MIT
// KernelChoice: the run's default kernel.
#include "parcelon/kernels/KernelChoice.h"

#include <cstdlib>
#include <cstring>

namespace parcelon {
namespace {

// A WebAssembly build for 128-bit SIMD runs only where the engine has it, so its fast kernels always can.
#if defined(__wasm_simd128__)
constexpr bool WASM_SIMD_BUILD = true;
#else
constexpr bool WASM_SIMD_BUILD = false;
#endif

}  // namespace

KernelChoice DefaultKernel() {
    static const KernelChoice choice = [] {
        const auto set = [](const char* name) {
            const char* value = std::getenv(name);
            return value && std::strcmp(value, "1") == 0;
        };
        if (set("PARCELON_NO_SIMD") || !(Avx2Supported() || WASM_SIMD_BUILD)) return KernelChoice::Scalar;
        return set("PARCELON_NO_AVX512") ? KernelChoice::Fastest256 : KernelChoice::Fastest;
    }();
    return choice;
}

}  // namespace parcelon
