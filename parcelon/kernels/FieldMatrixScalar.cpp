// SPDX-License-Identifier: MIT
// The field-matrix kernels, the portable twins: pairs are put together and taken apart by shifts,
// so the host's byte order never shows, and every dot product is summed exactly in 64 bits.
#include "parcelon/kernels/FieldMatrixScalar.h"

#include <algorithm>

#include "parcelon/kernels/FieldWords.h"

namespace parcelon::kernels {
namespace {

inline std::int64_t LowHalf(word32 pair) { return static_cast<std::int16_t>(static_cast<word16>(pair)); }
inline std::int64_t HighHalf(word32 pair) { return static_cast<std::int16_t>(static_cast<word16>(pair >> 16)); }

inline word32 HighFirstWord(const byte* pair) { return static_cast<word32>(pair[0] << 8 | pair[1]); }

}  // namespace

void PairSideBySideScalar(const word16* in, std::size_t group, int pairCount, std::size_t count, word32* pairs,
                          std::size_t stride) {
    for (int p = 0; p < pairCount; ++p) {
        word32* const to = pairs + static_cast<std::size_t>(p) * stride;
        const word16* from = in + 2 * static_cast<std::size_t>(p);
        for (std::size_t g = 0; g < count; ++g, from += group) to[g] = BalancedPair(from[0], from[1]);
    }
}

void PairColumnsScalar(const word16* in, std::size_t element, int columns, std::size_t count, word32* pairs,
                       std::size_t stride) {
    for (int p = 0; 2 * p < columns; ++p) {
        const word16* low = in + static_cast<std::size_t>(2 * p) * element;
        const word16* high = 2 * p + 1 < columns ? low + element : nullptr;
        word32* const to = pairs + static_cast<std::size_t>(p) * stride;
        for (std::size_t g = 0; g < count; ++g) to[g] = BalancedPair(low[g], high ? high[g] : word16{0});
    }
}

// Block by block of 16 vectors and row by row, the pairs of the block summed into 16 accumulators;
// every product pair lo * lo + hi * hi lies within +-2 * 32760^2 < 2^31, and the sum of 512 of
// them within 2^41.
void PairedRowProductsScalar(const word32* pairs, std::size_t stride, int pairCount, const word32* coefficients, int rows,
                             std::size_t blocks, word16* out, std::size_t rowStride) {
    for (std::size_t b = 0; b < blocks; ++b)
        for (int r = 0; r < rows; ++r) {
            const word32* const row = coefficients + static_cast<std::size_t>(r) * pairCount;
            std::int64_t sums[16] = {};
            const word32* in = pairs + 16 * b;
            for (int p = 0; p < pairCount; ++p, in += stride) {
                const std::int32_t low = static_cast<std::int32_t>(LowHalf(row[p])), high = static_cast<std::int32_t>(HighHalf(row[p]));
                for (int j = 0; j < 16; ++j)
                    sums[j] += low * static_cast<std::int32_t>(LowHalf(in[j])) + high * static_cast<std::int32_t>(HighHalf(in[j]));
            }
            word16* const to = out + static_cast<std::size_t>(r) * rowStride + 16 * b;
            for (int j = 0; j < 16; ++j) to[j] = ReduceSigned(sums[j]);
        }
}

void RowsToVectorsScalar(const word16* results, std::size_t stride, int rows, std::size_t count, word16* out) {
    for (std::size_t g = 0; g < count; ++g) {
        const word16* from = results + g;
        for (int r = 0; r < rows; ++r, from += stride) out[g * rows + r] = *from;
    }
}

bool TwoByTwoHighFirstScalar(const byte* first, const byte* second, std::size_t count, word32 row0, word32 row1, word16* out) {
    bool outside = false;
    for (std::size_t g = 0; g < count; ++g) {
        const word32 x = HighFirstWord(first + 2 * g), y = HighFirstWord(second + 2 * g);
        outside |= x >= PRIME || y >= PRIME;
        const word32 vector = BalancedPair(static_cast<word16>(x), static_cast<word16>(y));
        out[2 * g] = ReduceSigned(LowHalf(row0) * LowHalf(vector) + HighHalf(row0) * HighHalf(vector));
        out[2 * g + 1] = ReduceSigned(LowHalf(row1) * LowHalf(vector) + HighHalf(row1) * HighHalf(vector));
    }
    return outside;
}

// Eight vectors at a time share every word of the row; a tile of rows holds at most TILE_WORDS
// words (16 KiB), so that it is read from memory once a batch and from the nearest cache by every
// block of eight vectors.
void SideBySideRowProductsScalar(const word16* matrix, int rows, int columns, const word16* in, std::size_t group,
                                 std::size_t count, word16* out, std::size_t rowStride) {
    constexpr std::size_t TILE_WORDS = 8192;
    const std::size_t width = static_cast<std::size_t>(columns);
    const int tileRows = static_cast<int>(std::max<std::size_t>(1, TILE_WORDS / width));
    for (int first = 0; first < rows; first += tileRows) {
        const int last = std::min(rows, first + tileRows);
        std::size_t g = 0;
        for (; g + 8 <= count; g += 8) {
            const word16* const v = in + g * group;
            for (int r = first; r < last; ++r) {
                const word16* const row = matrix + static_cast<std::size_t>(r) * width;
                std::uint64_t s[8] = {};
                for (std::size_t c = 0; c < width; ++c) {
                    const std::uint64_t m = row[c];
                    // each product at most 65520 * 65535 < 2^32, the sum of 1024 of them below 2^42
                    for (int j = 0; j < 8; ++j) s[j] += m * v[j * group + c];
                }
                word16* const to = out + static_cast<std::size_t>(r) * rowStride + g;
                for (int j = 0; j < 8; ++j) to[j] = static_cast<word16>(s[j] % PRIME);
            }
        }
        for (; g < count; ++g) {
            const word16* const v = in + g * group;
            for (int r = first; r < last; ++r) {
                const word16* const row = matrix + static_cast<std::size_t>(r) * width;
                std::uint64_t sum = 0;
                for (std::size_t c = 0; c < width; ++c) sum += std::uint64_t{row[c]} * v[c];
                out[static_cast<std::size_t>(r) * rowStride + g] = static_cast<word16>(sum % PRIME);
            }
        }
    }
}

}  // namespace parcelon::kernels
