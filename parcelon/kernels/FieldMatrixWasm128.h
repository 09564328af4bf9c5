// SPDX-License-Identifier: MIT
// The field-matrix kernel by 128-bit WebAssembly SIMD: the products of paired rows, the join's hot
// loop, with the same inputs and results as its scalar twin in FieldMatrixScalar.h.
#pragma once

#include <cstddef>

#include "parcelon/share/Misc.h"

namespace parcelon::kernels {

#if defined(__wasm_simd128__)
// As PairedRowProductsScalar: i32x4.dot_i16x8_s multiplies four balanced pairs by the row's pair
// and adds each pair's two products, exactly as the scalar loop does, and the sums go on in 64 bits.
void PairedRowProductsWasm128(const word32* pairs, std::size_t stride, int pairCount, const word32* coefficients,
                              int rows, std::size_t blocks, word16* out, std::size_t rowStride);
#endif

}  // namespace parcelon::kernels
