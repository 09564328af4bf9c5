// SPDX-License-Identifier: MIT
// The field-matrix kernels by AVX2, 16 vectors a step, pairs of elements multiplied in 16-bit
// lanes; each gives the words of its twin in kernels/FieldMatrixScalar.h. Built on x86 only.
#pragma once

#include <cstddef>

#include "parcelon/share/Misc.h"

namespace parcelon::kernels {

void PairSideBySideAvx2(const word16* in, std::size_t group, int pairCount, std::size_t count, word32* pairs, std::size_t stride);
void PairColumnsAvx2(const word16* in, std::size_t element, int columns, std::size_t count, word32* pairs, std::size_t stride);
void PairedRowProductsAvx2(const word32* pairs, std::size_t stride, int pairCount, const word32* coefficients, int rows,
                           std::size_t blocks, word16* out, std::size_t rowStride);
void RowsToVectorsAvx2(const word16* results, std::size_t stride, int rows, std::size_t count, word16* out);
bool TwoByTwoHighFirstAvx2(const byte* first, const byte* second, std::size_t count, word32 row0, word32 row1, word16* out);

}  // namespace parcelon::kernels
