// SPDX-License-Identifier: MIT
// KernelChoice: which implementation of the arithmetic and coding kernels an object uses, the
// portable scalar one or the fastest this processor runs, and the default found once from it.
#pragma once

namespace parcelon {

// Values and a query only: nothing here owns anything. The default is the one piece of state, found
// once and kept for the run.

// Every fast kernel has a scalar twin that gives the same bytes; the choice only changes speed.
// Fastest is the kernel table's fastest, the widest vectors the processor has (the AVX-512BW kernels
// on an x86 processor that has them, else the AVX2 and PCLMULQDQ ones, the scalar twins everywhere
// else); Avx2 is its older name, kept for the callers of 1.0. Fastest256 is the fastest of vectors
// at most 256 bits wide: the same as Fastest on a processor without AVX-512.
enum class KernelChoice { Scalar, Fastest, Avx2 = Fastest, Fastest256 };

// True when the processor runs AVX2, PCLMULQDQ, BMI1 and POPCNT instructions; always false off x86.
// Defined beside the kernel table, the only code that acts on it.
bool Avx2Supported();

// Fastest, unless the environment variable PARCELON_NO_SIMD is 1, the one switch that forces the
// scalar twins, or PARCELON_NO_AVX512 is 1, which keeps the vectors at 256 bits (Fastest256); read
// at the first call and the same for the whole run.
KernelChoice DefaultKernel();

}  // namespace parcelon
