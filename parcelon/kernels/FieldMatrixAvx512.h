// SPDX-License-Identifier: MIT
// The field-matrix kernels by AVX-512BW, one block of 16 vectors to a 512-bit register (the pairing
// and the products) or a tile of 32 (the results put back as vectors); each gives the words of its
// twin in kernels/FieldMatrixScalar.h. Built on x86 only.
#pragma once

#include <cstddef>

#include "parcelon/share/Misc.h"

namespace parcelon::kernels {

void PairSideBySideAvx512(const word16* in, std::size_t group, int pairCount, std::size_t count, word32* pairs,
                          std::size_t stride);
void PairedRowProductsAvx512(const word32* pairs, std::size_t stride, int pairCount, const word32* coefficients, int rows,
                             std::size_t blocks, word16* out, std::size_t rowStride);
// The same products by vpdpwssd, for a processor that also has AVX-512VNNI.
void PairedRowProductsAvx512Vnni(const word32* pairs, std::size_t stride, int pairCount, const word32* coefficients, int rows,
                                 std::size_t blocks, word16* out, std::size_t rowStride);
void RowsToVectorsAvx512(const word16* results, std::size_t stride, int rows, std::size_t count, word16* out);

}  // namespace parcelon::kernels
