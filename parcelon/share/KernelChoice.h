// SPDX-License-Identifier: MIT
// KernelChoice: which implementation of the arithmetic and coding kernels an object uses, the
// portable scalar one or the AVX2 one, and the default found once from the processor.
#pragma once

namespace parcelon {

// Values and a query only: nothing here owns anything. The default is the one piece of state, found
// once and kept for the run.

// Every fast kernel has a scalar twin that gives the same bytes; the choice only changes speed.
enum class KernelChoice { Scalar, Avx2 };

// True when the processor runs AVX2, PCLMULQDQ, BMI1 and POPCNT instructions; always false off x86.
// Defined beside the kernel table, the only code that acts on it.
bool Avx2Supported();

// Avx2 (the kernel table's fastest), unless the environment variable PARCELON_NO_SIMD is 1, the one
// switch that forces the scalar twins; read at the first call and the same for the whole run.
KernelChoice DefaultKernel();

}  // namespace parcelon
