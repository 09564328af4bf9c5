// KernelChoice: processor detection and the run's default kernel.
#include "share/KernelChoice.h"

#include <cstdlib>
#include <cstring>

namespace parcelon {

bool Avx2Supported() {
    // All four features are required: AVX2 without pclmul still gives false.
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("bmi") &&
           __builtin_cpu_supports("popcnt");
}

KernelChoice DefaultKernel() {
    // Evaluated once, on the first call; later changes to the environment have no effect.
    static const KernelChoice choice = [] {
        const char* off = std::getenv("PARCELON_NO_SIMD");
        // Only the exact text 1 forces Scalar; 0 or true leaves detection to decide.
        if (off && std::strcmp(off, "1") == 0) return KernelChoice::Scalar;
        return Avx2Supported() ? KernelChoice::Avx2 : KernelChoice::Scalar;
    }();
    return choice;
}

}  // namespace parcelon
