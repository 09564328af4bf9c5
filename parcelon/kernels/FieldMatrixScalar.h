// SPDX-License-Identifier: MIT
// The field-matrix kernels over GF(65521), the portable twins: paired inputs (elements in the
// balanced form of kernels/BalancedPair.h), the products of paired rows, the results put back as
// whole vectors, and the row-major products of vectors side by side.
#pragma once

#include <cstddef>

#include "parcelon/kernels/BalancedPair.h"
#include "parcelon/share/Misc.h"

namespace parcelon::kernels {

// The inputs are laid out as pairs: pairs[p * stride + g] holds elements 2p and 2p + 1 of vector g
// as a BalancedPair. The matrix rows likewise: coefficients[r * pairCount + p].

// Vectors side by side with an even number of elements (pair p of vector g is elements 2p and
// 2p + 1 at in + g * group), all `count` of them.
void PairSideBySideScalar(const word16* in, std::size_t group, int pairCount, std::size_t count, word32* pairs,
                          std::size_t stride);

// Vectors laid out column after column (element c of vector g at in[c * element + g]), `count` of
// them, a multiple of 16; an odd last column is paired with zeros.
void PairColumnsScalar(const word16* in, std::size_t element, int columns, std::size_t count, word32* pairs,
                       std::size_t stride);

// out[r * rowStride + g], reduced to 0..65520, for every row r and every g below blocks * 16.
void PairedRowProductsScalar(const word32* pairs, std::size_t stride, int pairCount, const word32* coefficients, int rows,
                             std::size_t blocks, word16* out, std::size_t rowStride);

// Results row after row (results[r * stride + g]) as whole vectors side by side (out[g * rows + r]).
void RowsToVectorsScalar(const word16* results, std::size_t stride, int rows, std::size_t count, word16* out);

// A 2 x 2 matrix of paired rows row0, row1 applied to `count` vectors whose elements come as
// high-first words from two byte columns (element 0 of vector g at first + 2g, element 1 at
// second + 2g), the results side by side (out[2g], out[2g + 1]). Returns whether any word is above
// 65520.
bool TwoByTwoHighFirstScalar(const byte* first, const byte* second, std::size_t count, word32 row0, word32 row1, word16* out);

// The matrix as Set gave it, row-major (matrix[r * columns + c], field elements), applied to `count`
// vectors side by side (element c of vector g at in[g * group + c], any word16): out[r * rowStride +
// g], reduced to 0..65520, for every row r. No pairing: each dot product is summed straight from
// the two rows of words, tile of rows by tile so that the tile stays in the nearest cache while
// every vector passes it.
void SideBySideRowProductsScalar(const word16* matrix, int rows, int columns, const word16* in, std::size_t group,
                                 std::size_t count, word16* out, std::size_t rowStride);

}  // namespace parcelon::kernels
