// SPDX-License-Identifier: MIT
// KernelChoice: the run's default kernel.
#include "parcelon/kernels/KernelChoice.h"

#include <cstdlib>
#include <cstring>

namespace parcelon {

KernelChoice DefaultKernel() {
    static const KernelChoice choice = [] {
        const char* off = std::getenv("PARCELON_NO_SIMD");
        if (off && std::strcmp(off, "1") == 0) return KernelChoice::Scalar;
        return Avx2Supported() ? KernelChoice::Fastest : KernelChoice::Scalar;
    }();
    return choice;
}

}  // namespace parcelon
