// SPDX-License-Identifier: MIT
// The field-matrix kernels by AVX2: balanced pairs multiplied and summed by vpmaddwd, 16 vectors a
// step, results reduced in 32-bit lanes and transposed back into whole vectors.
#if defined(__x86_64__) || defined(__i386__)
#include "parcelon/kernels/FieldMatrixAvx2.h"

#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "parcelon/kernels/FieldMatrixScalar.h"
#include "parcelon/kernels/FieldWords.h"
#include "parcelon/kernels/WordLanesAvx2.inc"

namespace parcelon::kernels {
namespace {

// --- 16-bit lanes ---------------------------------------------------------------------------------
// The elements and the inputs are taken in balanced form, -32760..32760 (a residue above 32760
// stands as itself minus p), so that vpmaddwd multiplies pairs of them and adds each pair exactly:
// |a * b + c * d| <= 2 * 32760^2 < 2^31. The inputs are laid out as pairs: pairs[p * stride + g]
// holds elements 2p and 2p + 1 of vector g in its low and high half.

__attribute__((target("avx2"), always_inline)) inline __m256i BalancedWords(__m256i w) {
    const __m256i above = _mm256_cmpeq_epi16(_mm256_max_epu16(w, _mm256_set1_epi16(32761)), w);  // w > 32760
    return _mm256_add_epi16(w, _mm256_and_si256(above, _mm256_set1_epi16(15)));
}

// x: eight sums below 2^31 in magnitude, reduced to 0..p-1. With x = h * 2^16 + l (l = its low 16
// bits) and 2^16 = 15 (mod p), x = 15h + l, which lies in -491520..557040; adding 8p = 524168 makes it
// positive and below 2^21, and one more such step leaves 0..65775, below 2p.
__attribute__((target("avx2"), always_inline)) inline __m256i FoldSixteen(__m256i x) {  // 15h + l
    const __m256i h = _mm256_srai_epi32(x, 16);
    return _mm256_add_epi32(_mm256_sub_epi32(_mm256_slli_epi32(h, 4), h), _mm256_and_si256(x, _mm256_set1_epi32(0xFFFF)));
}

__attribute__((target("avx2"), always_inline)) inline __m256i ReduceEight(__m256i x) {
    const __m256i folded = _mm256_add_epi32(FoldSixteen(x), _mm256_set1_epi32(8 * PRIME));
    const __m256i small = FoldSixteen(folded);  // folded >= 0, so the arithmetic shift acts as a logical one
    return _mm256_min_epu32(small, _mm256_sub_epi32(small, _mm256_set1_epi32(PRIME)));  // below p, small - p wraps high
}

// The sum from its parts: the low halves w - h * 2^16, plus 15h.
__attribute__((target("avx2"), always_inline)) inline __m256i SplitSum(__m256i h, __m256i w) {
    const __m256i lows = _mm256_sub_epi32(w, _mm256_slli_epi32(h, 16));
    return _mm256_add_epi32(_mm256_sub_epi32(_mm256_slli_epi32(h, 4), h), lows);
}

// Sixteen vectors' values of ROWS consecutive rows from their pairs, stored at out[k * rowStride]
// for row k. Every product pair x is split as h = x >> 16 (arithmetic) and summed both whole
// (wrapping, in w) and by its h, so that the sum of the low halves is w - (sum of h) * 2^16 exactly
// (it stays below 2^25 for 512 pairs) and the total is 15 * (sum of h) + that, by 2^16 = 15 (mod p);
// |15 * 32768 * 512| + 2^25 < 2^31. The rows share every load of the inputs. With `ahead` set, the
// lines of the next block's pairs are fetched meanwhile, one a pair: its rows lie a stride apart,
// a pattern the hardware prefetchers do not follow, and without it every block's first row pair
// waits on them.
template <int ROWS>
__attribute__((target("avx2"), always_inline)) inline void RowsOfSixteen(const word32* pairs, std::size_t stride, int pairCount,
                                                                         const word32* coefficients, word16* out,
                                                                         std::size_t rowStride, const word32* ahead = nullptr) {
    __m256i h[ROWS][2], w[ROWS][2];
    for (int k = 0; k < ROWS; ++k) h[k][0] = h[k][1] = w[k][0] = w[k][1] = _mm256_setzero_si256();
    for (int p = 0; p < pairCount; ++p, pairs += stride) {
        const __m256i in0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pairs));
        const __m256i in1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pairs + 8));
        if (ahead) _mm_prefetch(reinterpret_cast<const char*>(ahead + static_cast<std::size_t>(p) * stride), _MM_HINT_T1);
        for (int k = 0; k < ROWS; ++k) {
            const __m256i c = _mm256_set1_epi32(static_cast<int>(coefficients[static_cast<std::size_t>(k) * pairCount + p]));
            const __m256i x0 = _mm256_madd_epi16(in0, c), x1 = _mm256_madd_epi16(in1, c);
            h[k][0] = _mm256_add_epi32(h[k][0], _mm256_srai_epi32(x0, 16));
            w[k][0] = _mm256_add_epi32(w[k][0], x0);
            h[k][1] = _mm256_add_epi32(h[k][1], _mm256_srai_epi32(x1, 16));
            w[k][1] = _mm256_add_epi32(w[k][1], x1);
        }
    }
    for (int k = 0; k < ROWS; ++k) {
        const __m256i r0 = ReduceEight(SplitSum(h[k][0], w[k][0])), r1 = ReduceEight(SplitSum(h[k][1], w[k][1]));
        // packus works within each 128-bit half: [0..3, 8..11 | 4..7, 12..15], put back in order.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + static_cast<std::size_t>(k) * rowStride),
                            _mm256_permute4x64_epi64(_mm256_packus_epi32(r0, r1), 0xD8));
    }
}

// The same for one pair (two columns): the sum of one product pair needs no splitting.
__attribute__((target("avx2"), always_inline)) inline __m256i RowOfSixteenOnePair(const word32* pairs, word32 coefficient) {
    const __m256i c = _mm256_set1_epi32(static_cast<int>(coefficient));
    const __m256i r0 = ReduceEight(_mm256_madd_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(pairs)), c));
    const __m256i r1 = ReduceEight(_mm256_madd_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(pairs + 8)), c));
    return _mm256_permute4x64_epi64(_mm256_packus_epi32(r0, r1), 0xD8);
}

// out[r * rowStride + g] for every row r and every g below blocks * 16.
__attribute__((target("avx2"))) void PairedRows(const word32* pairs, std::size_t stride, int pairCount, const word32* coefficients,
                                                int rows, std::size_t blocks, word16* out, std::size_t rowStride) {
    for (std::size_t b = 0; b < blocks; ++b) {
        const word32* block = pairs + 16 * b;
        word16* const blockOut = out + 16 * b;
        if (pairCount == 1) {
            for (int r = 0; r < rows; ++r)
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(blockOut + static_cast<std::size_t>(r) * rowStride),
                                    RowOfSixteenOnePair(block, coefficients[r]));
            continue;
        }
        // The first row pair of a block fetches the next block's pairs, which every row after it uses.
        int r = 0;
        for (; r + 2 <= rows; r += 2)
            RowsOfSixteen<2>(block, stride, pairCount, coefficients + static_cast<std::size_t>(r) * pairCount,
                             blockOut + static_cast<std::size_t>(r) * rowStride, rowStride,
                             r == 0 && b + 1 < blocks ? block + 16 : nullptr);
        if (r < rows)
            RowsOfSixteen<1>(block, stride, pairCount, coefficients + static_cast<std::size_t>(r) * pairCount,
                             blockOut + static_cast<std::size_t>(r) * rowStride, rowStride);
    }
}

// Columns 2p and 2p + 1 of `count` vectors laid out column after column (in[c * element + g]) as
// balanced pairs, 16 vectors at a time; count is a multiple of 16 and the input holds `columns`
// columns (an odd last column is paired with zeros).
__attribute__((target("avx2"))) void PairColumns(const word16* in, std::size_t element, int columns, std::size_t count,
                                                 word32* pairs, std::size_t stride) {
    for (int p = 0; 2 * p < columns; ++p) {
        const word16* low = in + static_cast<std::size_t>(2 * p) * element;
        const word16* high = 2 * p + 1 < columns ? low + element : nullptr;
        word32* to = pairs + static_cast<std::size_t>(p) * stride;
        for (std::size_t g = 0; g < count; g += 16) {
            const __m256i a = BalancedWords(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(low + g)));
            const __m256i b = high ? BalancedWords(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(high + g)))
                                   : _mm256_setzero_si256();
            // unpack works within each 128-bit half: lo = vectors [0..3 | 8..11], hi = [4..7 | 12..15]
            const __m256i lo = _mm256_unpacklo_epi16(a, b), hi = _mm256_unpackhi_epi16(a, b);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + g), _mm256_permute2x128_si256(lo, hi, 0x20));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + g + 8), _mm256_permute2x128_si256(lo, hi, 0x31));
        }
    }
}

// Every word in balanced form, 16 at a time.
__attribute__((target("avx2"))) void BalanceWords(const word16* in, std::size_t words, word16* out) {
    std::size_t k = 0;
    for (; k + 16 <= words; k += 16)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k),
                            BalancedWords(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + k))));
    for (; k < words; ++k) {  // by memcpy: the words may lie in storage of 32-bit units
        word16 w;
        std::memcpy(&w, in + k, sizeof w);
        w = static_cast<word16>(Balanced(w));
        std::memcpy(out + k, &w, sizeof w);
    }
}

// Pairs p0..p0 + 7 of eight vectors (vector k's at from + k * group) as eight rows of pairs,
// to[j * stride + k] = pair p0 + j of vector k: pair p of a vector is the 32-bit unit at 2p, element
// 2p in its low half as x86 stores it, so the tile is an 8 x 8 matrix of units transposed in three
// rounds of interleaving. The words are balanced as loaded: balancing maps each word on its own, so
// it commutes with moving whole units. A PARTIAL tile holds only the first `rows` pairs (the units of
// `mask`): its loads are masked to them (vpmaskmovd, like vmovdqu, needs no alignment), so that
// nothing past the last vector's last pair is read, and only those rows are stored.
template <bool PARTIAL>
__attribute__((target("avx2"), always_inline)) inline void TransposeEightPairs(const word16* from, std::size_t group,
                                                                               word32* to, std::size_t stride, int rows,
                                                                               __m256i mask) {
    __m256i v[8], a[8], b[8];
    for (int k = 0; k < 8; ++k) {
        const word16* const units = from + static_cast<std::size_t>(k) * group;
        v[k] = BalancedWords(PARTIAL ? _mm256_maskload_epi32(reinterpret_cast<const int*>(units), mask)
                                     : _mm256_loadu_si256(reinterpret_cast<const __m256i*>(units)));
    }
    // Within each 128-bit half (pairs j and j + 4): a[2i] = vectors 2i, 2i + 1 of pairs 0, 1 | 4, 5,
    // a[2i + 1] of pairs 2, 3 | 6, 7; then b[4h + j] = vectors 4h..4h + 3 of pair j | j + 4.
    for (int i = 0; i < 4; ++i) {
        a[2 * i] = _mm256_unpacklo_epi32(v[2 * i], v[2 * i + 1]);
        a[2 * i + 1] = _mm256_unpackhi_epi32(v[2 * i], v[2 * i + 1]);
    }
    for (int h = 0; h < 2; ++h) {
        b[4 * h] = _mm256_unpacklo_epi64(a[4 * h], a[4 * h + 2]);
        b[4 * h + 1] = _mm256_unpackhi_epi64(a[4 * h], a[4 * h + 2]);
        b[4 * h + 2] = _mm256_unpacklo_epi64(a[4 * h + 1], a[4 * h + 3]);
        b[4 * h + 3] = _mm256_unpackhi_epi64(a[4 * h + 1], a[4 * h + 3]);
    }
    __m256i row[8];
    for (int j = 0; j < 4; ++j) {
        row[j] = _mm256_permute2x128_si256(b[j], b[4 + j], 0x20);
        row[j + 4] = _mm256_permute2x128_si256(b[j], b[4 + j], 0x31);
    }
    for (int j = 0; j < (PARTIAL ? rows : 8); ++j)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + static_cast<std::size_t>(j) * stride), row[j]);
}

// Eight vectors at a time, tile by tile of eight pairs along them, so that each vector is read once
// in order and every tile stores whole runs of eight units into its rows; the last pairCount % 8
// pairs in one partial tile, and the last count % 8 vectors unit by unit.
__attribute__((target("avx2"))) void PairUnits(const word16* in, std::size_t group, int pairCount, std::size_t count,
                                               word32* pairs, std::size_t stride) {
    const int whole = pairCount / 8 * 8, rest = pairCount - whole;
    const __m256i mask = _mm256_cmpgt_epi32(_mm256_set1_epi32(rest), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    std::size_t g = 0;
    for (; g + 8 <= count; g += 8) {
        const word16* const from = in + g * group;
        for (int p = 0; p < whole; p += 8)
            TransposeEightPairs<false>(from + 2 * static_cast<std::size_t>(p), group, pairs + static_cast<std::size_t>(p) * stride + g,
                                       stride, 8, mask);
        if (rest != 0)
            TransposeEightPairs<true>(from + 2 * static_cast<std::size_t>(whole), group,
                                      pairs + static_cast<std::size_t>(whole) * stride + g, stride, rest, mask);
    }
    for (; g < count; ++g) {
        const word16* const from = in + g * group;
        for (int p = 0; p < pairCount; ++p)
            pairs[static_cast<std::size_t>(p) * stride + g] = BalancedPair(from[2 * p], from[2 * p + 1]);
    }
}

// The rows of two-row results, rows[g] and rows[stride + g], interleaved as out[2g], out[2g + 1].
__attribute__((target("avx2"))) void InterleaveTwoRows(const word16* rows, std::size_t stride, std::size_t count, word16* out) {
    std::size_t g = 0;
    for (; g + 16 <= count; g += 16) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows + g));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows + stride + g));
        const __m256i lo = _mm256_unpacklo_epi16(a, b), hi = _mm256_unpackhi_epi16(a, b);  // [0..3 | 8..11], [4..7 | 12..15]
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * g), _mm256_permute2x128_si256(lo, hi, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * g + 16), _mm256_permute2x128_si256(lo, hi, 0x31));
    }
    for (; g < count; ++g) {
        out[2 * g] = rows[g];
        out[2 * g + 1] = rows[stride + g];
    }
}

// Sixteen vectors of a result block of 3 to 16 rows (results[r * stride + g]) side by side:
// out[g * rows + r]. The block is transposed as a 16 x 16 matrix of words in four rounds of
// interleaving (rows above `rows` are zeros); vector g is then stored as 16 words (8 when rows <= 8)
// at out + g * rows in order, each store's extra words overwritten by the next, so the last leaves
// `width - rows` words past the block's end written.
__attribute__((target("avx2"))) void TransposeSixteen(const word16* results, std::size_t stride, int rows, word16* out) {
    __m256i v[16], a[16], b[16];
    for (int r = 0; r < 16; ++r)
        v[r] = r < rows ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(results + static_cast<std::size_t>(r) * stride))
                        : _mm256_setzero_si256();
    // Each 128-bit half holds 8 vectors (q = 0..7): vectors q and q + 8 of the block.
    for (int k = 0; k < 8; ++k) {  // 32-bit units: rows 2k, 2k + 1 of q = 0..3 (a[k]) and 4..7 (a[k + 8])
        a[k] = _mm256_unpacklo_epi16(v[2 * k], v[2 * k + 1]);
        a[k + 8] = _mm256_unpackhi_epi16(v[2 * k], v[2 * k + 1]);
    }
    for (int half = 0; half < 2; ++half)  // 64-bit units: rows 4j..4j + 3 of q = 4 half + 0, 1 (b[.. + j]) and + 2, 3 (b[.. + 4 + j])
        for (int j = 0; j < 4; ++j) {
            b[8 * half + j] = _mm256_unpacklo_epi32(a[8 * half + 2 * j], a[8 * half + 2 * j + 1]);
            b[8 * half + 4 + j] = _mm256_unpackhi_epi32(a[8 * half + 2 * j], a[8 * half + 2 * j + 1]);
        }
    __m256i low[8], high[8];  // rows 0..7 and 8..15 of q
    for (int quad = 0; quad < 4; ++quad) {  // b[4 quad ..] holds q = 2 quad and 2 quad + 1
        low[2 * quad] = _mm256_unpacklo_epi64(b[4 * quad], b[4 * quad + 1]);
        low[2 * quad + 1] = _mm256_unpackhi_epi64(b[4 * quad], b[4 * quad + 1]);
        high[2 * quad] = _mm256_unpacklo_epi64(b[4 * quad + 2], b[4 * quad + 3]);
        high[2 * quad + 1] = _mm256_unpackhi_epi64(b[4 * quad + 2], b[4 * quad + 3]);
    }
    if (rows <= 8) {
        for (int g = 0; g < 16; ++g)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + static_cast<std::size_t>(g) * rows),
                             g < 8 ? _mm256_castsi256_si128(low[g]) : _mm256_extracti128_si256(low[g - 8], 1));
        return;
    }
    __m256i vectors[16];
    for (int q = 0; q < 8; ++q) {
        vectors[q] = _mm256_permute2x128_si256(low[q], high[q], 0x20);
        vectors[q + 8] = _mm256_permute2x128_si256(low[q], high[q], 0x31);
    }
    for (int g = 0; g < 16; ++g)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + static_cast<std::size_t>(g) * rows), vectors[g]);
}

// Results row after row (results[r * stride + g]) as whole vectors side by side (out[g * rows + r]).
void ScatterToVectors(const word16* results, std::size_t stride, int rows, std::size_t count, word16* out) {
    if (rows == 2) {
        InterleaveTwoRows(results, stride, count, out);
        return;
    }
    std::size_t g = 0;
    if (rows >= 3 && rows <= 16) {
        const std::size_t width = rows <= 8 ? 8 : 16;  // words a transposed vector is stored as
        for (; (g + 16) * rows + (width - rows) <= count * rows; g += 16)
            TransposeSixteen(results + g, stride, rows, out + g * rows);
    }
    for (; g < count; ++g) {
        const word16* from = results + g;
        for (int r = 0; r < rows; ++r, from += stride) out[g * rows + r] = *from;
    }
}

// Two 2 x 2 products for 16 vectors whose elements come as high-first words from two byte columns:
// the results stored as whole vectors side by side, out[2g] and out[2g + 1]. ORs into `outside` a
// nonzero lane for every word above 65520.
__attribute__((target("avx2"))) void TwoByTwoHighFirst(const byte* first, const byte* second, word32 row0, word32 row1,
                                                       word16* out, __m256i& outside) {
    const __m256i largest = _mm256_set1_epi16(static_cast<short>(PRIME - 1));
    const __m256i x = LoadHighFirstWords(first);
    const __m256i y = LoadHighFirstWords(second);
    outside = _mm256_or_si256(outside, _mm256_or_si256(_mm256_xor_si256(_mm256_min_epu16(x, largest), x),
                                                       _mm256_xor_si256(_mm256_min_epu16(y, largest), y)));
    const __m256i a = BalancedWords(x), b = BalancedWords(y);
    // unpack works within each 128-bit half: lo = vectors [0..3 | 8..11], hi = [4..7 | 12..15]
    const __m256i lo = _mm256_unpacklo_epi16(a, b), hi = _mm256_unpackhi_epi16(a, b);
    const __m256i c0 = _mm256_set1_epi32(static_cast<int>(row0)), c1 = _mm256_set1_epi32(static_cast<int>(row1));
    // Each 32-bit lane becomes one whole vector: its element 0 low, element 1 high.
    const __m256i vectorsLo = _mm256_or_si256(ReduceEight(_mm256_madd_epi16(lo, c0)),
                                              _mm256_slli_epi32(ReduceEight(_mm256_madd_epi16(lo, c1)), 16));
    const __m256i vectorsHi = _mm256_or_si256(ReduceEight(_mm256_madd_epi16(hi, c0)),
                                              _mm256_slli_epi32(ReduceEight(_mm256_madd_epi16(hi, c1)), 16));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_permute2x128_si256(vectorsLo, vectorsHi, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 16), _mm256_permute2x128_si256(vectorsLo, vectorsHi, 0x31));
}

__attribute__((target("avx2"))) bool TwoByTwoHighFirstBlocks(const byte* first, const byte* second, std::size_t blocks,
                                                             word32 row0, word32 row1, word16* out) {
    __m256i outside = _mm256_setzero_si256();
    for (std::size_t b = 0; b < blocks; ++b) TwoByTwoHighFirst(first + 32 * b, second + 32 * b, row0, row1, out + 32 * b, outside);
    return !_mm256_testz_si256(outside, outside);
}

}  // namespace

void PairSideBySideAvx2(const word16* in, std::size_t group, int pairCount, std::size_t count, word32* pairs, std::size_t stride) {
    // Two-element vectors one after the other are pairs already; x86 stores element 0, the first
    // word, in the low half of its 32-bit unit.
    if (pairCount == 1 && group == 2) BalanceWords(in, 2 * count, reinterpret_cast<word16*>(pairs));
    else PairUnits(in, group, pairCount, count, pairs, stride);
}

void PairColumnsAvx2(const word16* in, std::size_t element, int columns, std::size_t count, word32* pairs, std::size_t stride) {
    PairColumns(in, element, columns, count, pairs, stride);
}

void PairedRowProductsAvx2(const word32* pairs, std::size_t stride, int pairCount, const word32* coefficients, int rows,
                           std::size_t blocks, word16* out, std::size_t rowStride) {
    PairedRows(pairs, stride, pairCount, coefficients, rows, blocks, out, rowStride);
}

void RowsToVectorsAvx2(const word16* results, std::size_t stride, int rows, std::size_t count, word16* out) {
    ScatterToVectors(results, stride, rows, count, out);
}

bool TwoByTwoHighFirstAvx2(const byte* first, const byte* second, std::size_t count, word32 row0, word32 row1, word16* out) {
    const std::size_t blocks = count / 16, done = 16 * blocks;
    const bool outside = blocks != 0 && TwoByTwoHighFirstBlocks(first, second, blocks, row0, row1, out);
    return TwoByTwoHighFirstScalar(first + 2 * done, second + 2 * done, count - done, row0, row1, out + 2 * done) || outside;
}

}  // namespace parcelon::kernels
#endif
