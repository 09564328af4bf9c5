// SPDX-License-Identifier: MIT
// KernelChoice: the run's default kernel.
#include "parcelon/kernels/KernelChoice.h"

#include <cstdlib>
#include <cstring>

namespace parcelon {

KernelChoice DefaultKernel() {
    static const KernelChoice choice = [] {
        const auto set = [](const char* name) {
            const char* value = std::getenv(name);
            return value && std::strcmp(value, "1") == 0;
        };
        if (set("PARCELON_NO_SIMD") || !Avx2Supported()) return KernelChoice::Scalar;
        return set("PARCELON_NO_AVX512") ? KernelChoice::Fastest256 : KernelChoice::Fastest;
    }();
    return choice;
}

}  // namespace parcelon
