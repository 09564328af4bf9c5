// SPDX-License-Identifier: MIT
// The field-matrix kernels by AVX-512BW: balanced pairs multiplied and summed by vpmaddwd (or by
// vpdpwssd, half of the rows over the inputs split into bytes, on a processor with AVX-512VNNI), a
// block of 16 vectors in one register and eight rows a pass, results reduced in 32-bit lanes; the
// inputs paired and the results put back as whole vectors by tiles transposed in registers.
#if defined(__x86_64__) || defined(__i386__)
#include "parcelon/kernels/FieldMatrixAvx512.h"

// GCC 12's 512-bit shifts, minimum and narrowing pass an undefined vector as the source of lanes
// that their all-ones mask never takes, and then warn that it may be used uninitialized.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include <algorithm>

#include "parcelon/kernels/FieldMatrixAvx2.h"
#include "parcelon/kernels/FieldWords.h"

#define PARCELON_AVX512 __attribute__((target("avx512f,avx512bw")))
#define PARCELON_AVX512_INLINE __attribute__((target("avx512f,avx512bw"), always_inline)) inline

namespace parcelon::kernels {
namespace {

// The elements and the inputs come in balanced form, -32760..32760, two to a 32-bit unit
// (kernels/BalancedPair.h), so that vpmaddwd multiplies pairs of them and adds each pair exactly:
// |a * b + c * d| <= 2 * 32760^2 < 2^31. pairs[p * stride + g] holds pair p of vector g, so the 16
// vectors of a block fill one register with their pair p.

// x = h * 2^16 + l (h = x >> 16 arithmetic, l = its low 16 bits) is 15h + l (mod p), by 2^16 = 15.
PARCELON_AVX512_INLINE __m512i FoldSixteen(__m512i x) {
    const __m512i h = _mm512_srai_epi32(x, 16);
    return _mm512_add_epi32(_mm512_sub_epi32(_mm512_slli_epi32(h, 4), h), _mm512_and_si512(x, _mm512_set1_epi32(0xFFFF)));
}

// Sixteen values below 2^31 in magnitude to 0..p-1: one fold gives -491520..557040, plus 8p = 524168
// positive and below 2^21; a second fold leaves 0..65775, below 2p, and one conditional p less.
PARCELON_AVX512_INLINE __m512i ReduceSixteen(__m512i x) {
    const __m512i folded = _mm512_add_epi32(FoldSixteen(x), _mm512_set1_epi32(8 * PRIME));
    const __m512i small = FoldSixteen(folded);  // folded >= 0, so the arithmetic shift acts as a logical one
    return _mm512_min_epu32(small, _mm512_sub_epi32(small, _mm512_set1_epi32(PRIME)));  // below p, small - p wraps high
}

// A sum from its parts: w, the wrapping sum of the products, and h, the sum of their x >> 16. The
// low halves sum to w - h * 2^16 exactly (below 2^25 for 512 pairs), and the sum is 15h plus that
// (mod p); |15 * 32768 * 512| + 2^25 < 2^31.
PARCELON_AVX512_INLINE __m512i SplitSum(__m512i h, __m512i w) {
    const __m512i lows = _mm512_sub_epi32(w, _mm512_slli_epi32(h, 16));
    return _mm512_add_epi32(_mm512_sub_epi32(_mm512_slli_epi32(h, 4), h), lows);
}

// The 16 values of a register, each below p, as 16 words at out (vpmovdw keeps the low halves).
PARCELON_AVX512_INLINE void StoreWords(word16* out, __m512i values) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm512_cvtepi32_epi16(values));
}

// One block's values of ROWS consecutive rows, stored at out[k * rowStride] for row k; the rows
// share every load of the block's pairs. With `ahead` set, the lines of the next block's pairs are
// fetched meanwhile, one a pair: they lie a stride apart, a pattern the hardware prefetchers do not
// follow.
template <int ROWS>
PARCELON_AVX512_INLINE void BlockRows(const word32* pairs, std::size_t stride, int pairCount, const word32* coefficients,
                                      word16* out, std::size_t rowStride, const word32* ahead) {
    __m512i h[ROWS], w[ROWS];
    for (int k = 0; k < ROWS; ++k) h[k] = w[k] = _mm512_setzero_si512();
    for (int p = 0; p < pairCount; ++p, pairs += stride) {
        const __m512i in = _mm512_loadu_si512(pairs);
        if (ahead) _mm_prefetch(reinterpret_cast<const char*>(ahead + static_cast<std::size_t>(p) * stride), _MM_HINT_T1);
        for (int k = 0; k < ROWS; ++k) {
            const __m512i c = _mm512_set1_epi32(static_cast<int>(coefficients[static_cast<std::size_t>(k) * pairCount + p]));
            const __m512i x = _mm512_madd_epi16(in, c);
            h[k] = _mm512_add_epi32(h[k], _mm512_srai_epi32(x, 16));
            w[k] = _mm512_add_epi32(w[k], x);
        }
    }
    for (int k = 0; k < ROWS; ++k) StoreWords(out + static_cast<std::size_t>(k) * rowStride, ReduceSixteen(SplitSum(h[k], w[k])));
}

// acc plus the products of the pairs of in with the pair at coefficient, summed in each 32-bit
// unit (wrapping): vpdpwssd with the coefficient as its embedded broadcast. GCC 12 loads the
// broadcast of _mm512_set1_epi32 into a register first, one vector operation more a product. Only
// for a processor with AVX-512VNNI.
PARCELON_AVX512_INLINE __m512i AddPairProducts(__m512i acc, __m512i in, const word32* coefficient) {
    __asm__("vpdpwssd %[c]%{1to16%}, %[in], %[acc]" : [acc] "+v"(acc) : [in] "v"(in), [c] "m"(*coefficient));
    return acc;
}

// The split rows' pairs between two folds: a product of a low byte, |2 * 255 * 32760| < 2^24, taken
// 127 times onto a folded sum (below 557041 in magnitude) stays below 2^31.
constexpr int SPLIT_RUN = 127;

// Eight rows of a block by vpdpwssd, two ways at once, so that the multipliers and the other vector
// units are both kept busy: rows 0-3 as BlockRows sums them (one product a pair, the high halves of
// the products summed apart), rows 4-7 over the inputs split into bytes, in = 256 h + l (h = in >> 8
// arithmetic, -128..127, and l = in & 255), whose products are small enough to sum alone: two
// products a pair, no other operation. The row's value is 256 H + L (mod p). Fetching the next
// block's pairs ahead, as BlockRows does, made these passes slower.
PARCELON_AVX512_INLINE void BlockRowsTwoWays(const word32* pairs, std::size_t stride, int pairCount, const word32* coefficients,
                                             word16* out, std::size_t rowStride) {
    __m512i h[4], w[4], highs[4], lows[4];
    for (int k = 0; k < 4; ++k) h[k] = w[k] = highs[k] = lows[k] = _mm512_setzero_si512();
    const __m512i lowBytes = _mm512_set1_epi16(0xFF);
    for (int first = 0; first < pairCount; first += SPLIT_RUN) {
        const int last = std::min(pairCount, first + SPLIT_RUN);
        for (int p = first; p < last; ++p, pairs += stride) {
            const __m512i in = _mm512_loadu_si512(pairs);
            for (int k = 0; k < 4; ++k) {
                const __m512i x = AddPairProducts(_mm512_setzero_si512(), in, coefficients + static_cast<std::size_t>(k) * pairCount + p);
                h[k] = _mm512_add_epi32(h[k], _mm512_srai_epi32(x, 16));
                w[k] = _mm512_add_epi32(w[k], x);
            }
            const __m512i high = _mm512_srai_epi16(in, 8), low = _mm512_and_si512(in, lowBytes);
            for (int k = 0; k < 4; ++k) {
                const word32* const c = coefficients + static_cast<std::size_t>(k + 4) * pairCount + p;
                highs[k] = AddPairProducts(highs[k], high, c);
                lows[k] = AddPairProducts(lows[k], low, c);
            }
        }
        if (last < pairCount)
            for (int k = 0; k < 4; ++k) {
                highs[k] = FoldSixteen(highs[k]);  // the same residue, below 557041 in magnitude
                lows[k] = FoldSixteen(lows[k]);
            }
    }
    for (int k = 0; k < 4; ++k) {
        StoreWords(out + static_cast<std::size_t>(k) * rowStride, ReduceSixteen(SplitSum(h[k], w[k])));
        // 256 * (H mod p) < 2^24, and a fold of L lies within 2^20: far inside what the reduction takes.
        const __m512i sum = _mm512_add_epi32(_mm512_slli_epi32(ReduceSixteen(highs[k]), 8), FoldSixteen(lows[k]));
        StoreWords(out + static_cast<std::size_t>(k + 4) * rowStride, ReduceSixteen(sum));
    }
}

// The fewest pairs for BlockRowsTwoWays: below, its second reduction outweighs what it saves (at 5
// pairs it was 4% slower than BlockRows).
constexpr int TWO_WAYS_PAIRS = 32;

// A block through all its rows, eight at a time: 16 accumulators, and one load of the pairs and
// eight broadcasts of the coefficients for 32 vector operations (TWO_WAYS: BlockRowsTwoWays, for
// enough pairs).
template <bool TWO_WAYS>
PARCELON_AVX512_INLINE void RowsOfBlock(const word32* block, std::size_t stride, int pairCount, const word32* coefficients,
                                        int rows, word16* out, std::size_t rowStride, const word32* ahead) {
    int r = 0;
    for (; r + 8 <= rows; r += 8, ahead = nullptr) {
        const word32* const eight = coefficients + static_cast<std::size_t>(r) * pairCount;
        word16* const eightOut = out + static_cast<std::size_t>(r) * rowStride;
        if (TWO_WAYS && pairCount >= TWO_WAYS_PAIRS) BlockRowsTwoWays(block, stride, pairCount, eight, eightOut, rowStride);
        else BlockRows<8>(block, stride, pairCount, eight, eightOut, rowStride, ahead);
    }
    const word32* const rest = coefficients + static_cast<std::size_t>(r) * pairCount;
    word16* const restOut = out + static_cast<std::size_t>(r) * rowStride;
    switch (rows - r) {
        case 7: BlockRows<7>(block, stride, pairCount, rest, restOut, rowStride, ahead); break;
        case 6: BlockRows<6>(block, stride, pairCount, rest, restOut, rowStride, ahead); break;
        case 5: BlockRows<5>(block, stride, pairCount, rest, restOut, rowStride, ahead); break;
        case 4: BlockRows<4>(block, stride, pairCount, rest, restOut, rowStride, ahead); break;
        case 3: BlockRows<3>(block, stride, pairCount, rest, restOut, rowStride, ahead); break;
        case 2: BlockRows<2>(block, stride, pairCount, rest, restOut, rowStride, ahead); break;
        case 1: BlockRows<1>(block, stride, pairCount, rest, restOut, rowStride, ahead); break;
        default: break;
    }
}

// out[r * rowStride + g] for every row r and every g below blocks * 16. One pair (two columns) needs
// no split sum: a single product pair lies within 2^31.
template <bool TWO_WAYS>
PARCELON_AVX512 void PairedRows(const word32* pairs, std::size_t stride, int pairCount, const word32* coefficients, int rows,
                                std::size_t blocks, word16* out, std::size_t rowStride) {
    for (std::size_t b = 0; b < blocks; ++b) {
        const word32* const block = pairs + 16 * b;
        word16* const blockOut = out + 16 * b;
        if (pairCount == 1) {
            const __m512i in = _mm512_loadu_si512(block);
            for (int r = 0; r < rows; ++r)
                StoreWords(blockOut + static_cast<std::size_t>(r) * rowStride,
                           ReduceSixteen(_mm512_madd_epi16(in, _mm512_set1_epi32(static_cast<int>(coefficients[r])))));
            continue;
        }
        RowsOfBlock<TWO_WAYS>(block, stride, pairCount, coefficients, rows, blockOut, rowStride, b + 1 < blocks ? block + 16 : nullptr);
    }
}

// Inputs in balanced form (see above): a residue above 32760 stands as itself minus p, which in 16
// bits is itself plus 15.
PARCELON_AVX512_INLINE __m512i BalancedWords(__m512i w) {
    const __mmask32 above = _mm512_cmpgt_epu16_mask(w, _mm512_set1_epi16(32760));
    return _mm512_mask_add_epi16(w, above, w, _mm512_set1_epi16(15));
}

// Pairs p0..p0 + `height` - 1 (height <= 8) of sixteen vectors (vector k's at from + k * group) as
// rows of pairs, to[j * stride + k] = pair p0 + j of vector k, as the AVX2 kernel's 8 x 8 tile but
// two tiles a register: vector k fills the low 256 bits of v[k] and vector k + 8 the high 256
// (loaded 8 units early, masked to its own: the lanes left out are neither read nor faulted in), so
// that each round of interleaving within 128-bit lanes does both. Afterwards lane L of b[4h + j]
// holds pair j + 4 (L % 2) of vectors 8 (L / 2) + 4h .. + 3, and one two-source permute a row puts
// the four lanes of its pair in vector order. The loads are masked to the `height` pairs, so that
// nothing past the last vector's last pair is read.
PARCELON_AVX512_INLINE void TransposeSixteenByEight(const word16* from, std::size_t group, word32* to, std::size_t stride,
                                                    int height) {
    const __mmask16 low = static_cast<__mmask16>((1u << height) - 1), high = static_cast<__mmask16>(low << 8);
    __m512i v[8], a[8], b[8];
    for (int k = 0; k < 8; ++k) {
        const __m512i first = _mm512_maskz_loadu_epi32(low, from + static_cast<std::size_t>(k) * group);
        v[k] = BalancedWords(_mm512_mask_loadu_epi32(first, high, from + static_cast<std::size_t>(k + 8) * group - 16));
    }
    for (int i = 0; i < 4; ++i) {
        a[2 * i] = _mm512_unpacklo_epi32(v[2 * i], v[2 * i + 1]);
        a[2 * i + 1] = _mm512_unpackhi_epi32(v[2 * i], v[2 * i + 1]);
    }
    for (int h = 0; h < 2; ++h) {
        b[4 * h] = _mm512_unpacklo_epi64(a[4 * h], a[4 * h + 2]);
        b[4 * h + 1] = _mm512_unpackhi_epi64(a[4 * h], a[4 * h + 2]);
        b[4 * h + 2] = _mm512_unpacklo_epi64(a[4 * h + 1], a[4 * h + 3]);
        b[4 * h + 3] = _mm512_unpackhi_epi64(a[4 * h + 1], a[4 * h + 3]);
    }
    // 64-bit units of the first source, then (8 and up) of the second.
    const __m512i lowPairs = _mm512_setr_epi64(0, 1, 8, 9, 4, 5, 12, 13), highPairs = _mm512_setr_epi64(2, 3, 10, 11, 6, 7, 14, 15);
    for (int j = 0; j < 4; ++j) {
        if (j < height)
            _mm512_storeu_si512(to + static_cast<std::size_t>(j) * stride, _mm512_permutex2var_epi64(b[j], lowPairs, b[4 + j]));
        if (j + 4 < height)
            _mm512_storeu_si512(to + static_cast<std::size_t>(j + 4) * stride, _mm512_permutex2var_epi64(b[j], highPairs, b[4 + j]));
    }
}

// Sixteen vectors at a time, tile by tile of eight pairs along them, the last pairCount % 8 in one
// shorter tile; the last count % 16 vectors through the AVX2 kernel. The high half's early load
// starts 16 words before vector 8, within vector 0 or after it, as every vector has at least 2 words.
PARCELON_AVX512 void PairUnits(const word16* in, std::size_t group, int pairCount, std::size_t count, word32* pairs,
                               std::size_t stride) {
    std::size_t g = 0;
    for (; g + 16 <= count; g += 16) {
        const word16* const from = in + g * group;
        for (int p = 0; p < pairCount; p += 8)
            TransposeSixteenByEight(from + 2 * static_cast<std::size_t>(p), group, pairs + static_cast<std::size_t>(p) * stride + g,
                                    stride, std::min(8, pairCount - p));
    }
    if (g < count) PairSideBySideAvx2(in + g * group, group, pairCount, count - g, pairs + g, stride);
}

// A tile of results, rows r0..r0 + 15 of vectors g..g + 31 (results[r * stride + g]), stored as
// out[g * rows + r] for the `height` rows that exist (the rest are zeros and never stored) and the
// `width` vectors that exist (the loads masked to them, so nothing past the last vector is read).
// Four rounds of interleaving within each 128-bit lane, as a 16 x 16 transpose of 256-bit vectors
// does within each half: afterwards lane l of low[q] holds rows 0..7 of vector 8l + q and lane l of
// high[q] its rows 8..15, and one two-source permute puts both side by side for the store.
PARCELON_AVX512_INLINE void TransposeTile(const word16* results, std::size_t stride, int height, int width, word16* out,
                                          std::size_t rows) {
    const __mmask32 vectors = width >= 32 ? ~__mmask32{0} : (__mmask32{1} << width) - 1;
    __m512i v[16], a[16], b[16], low[8], high[8];
    for (int r = 0; r < 16; ++r)
        v[r] = r < height ? _mm512_maskz_loadu_epi16(vectors, results + static_cast<std::size_t>(r) * stride) : _mm512_setzero_si512();
    for (int k = 0; k < 8; ++k) {  // 32-bit units: rows 2k, 2k + 1 of q = 0..3 (a[k]) and 4..7 (a[k + 8])
        a[k] = _mm512_unpacklo_epi16(v[2 * k], v[2 * k + 1]);
        a[k + 8] = _mm512_unpackhi_epi16(v[2 * k], v[2 * k + 1]);
    }
    for (int half = 0; half < 2; ++half)  // 64-bit units: rows 4j..4j + 3
        for (int j = 0; j < 4; ++j) {
            b[8 * half + j] = _mm512_unpacklo_epi32(a[8 * half + 2 * j], a[8 * half + 2 * j + 1]);
            b[8 * half + 4 + j] = _mm512_unpackhi_epi32(a[8 * half + 2 * j], a[8 * half + 2 * j + 1]);
        }
    for (int quad = 0; quad < 4; ++quad) {  // b[4 quad ..] holds q = 2 quad and 2 quad + 1
        low[2 * quad] = _mm512_unpacklo_epi64(b[4 * quad], b[4 * quad + 1]);
        low[2 * quad + 1] = _mm512_unpackhi_epi64(b[4 * quad], b[4 * quad + 1]);
        high[2 * quad] = _mm512_unpacklo_epi64(b[4 * quad + 2], b[4 * quad + 3]);
        high[2 * quad + 1] = _mm512_unpackhi_epi64(b[4 * quad + 2], b[4 * quad + 3]);
    }
    const __mmask32 kept = height >= 16 ? 0xFFFF : (__mmask32{1} << height) - 1;
    for (int l = 0; l < 4; ++l) {
        // 64-bit units 2l, 2l + 1 of low[q], then those of high[q] (indices 8 and up name the second source).
        const __m512i sideBySide = _mm512_setr_epi64(2 * l, 2 * l + 1, 8 + 2 * l, 9 + 2 * l, 0, 0, 0, 0);
        for (int q = 0; q < 8; ++q) {
            const int g = 8 * l + q;
            if (g >= width) return;
            const __m512i vector = _mm512_permutex2var_epi64(low[q], sideBySide, high[q]);
            word16* const to = out + static_cast<std::size_t>(g) * rows;
            if (height >= 16) _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), _mm512_castsi512_si256(vector));
            else _mm512_mask_storeu_epi16(to, kept, vector);
        }
    }
}

// Every tile of 32 vectors through all its rows, 16 at a time, so that the tile's output (32 whole
// vectors) is written while it is in the nearest cache.
PARCELON_AVX512 void ScatterToVectors(const word16* results, std::size_t stride, int rows, std::size_t count, word16* out) {
    const std::size_t width = static_cast<std::size_t>(rows);
    for (std::size_t g = 0; g < count; g += 32) {
        const int vectors = static_cast<int>(std::min<std::size_t>(32, count - g));
        for (int r = 0; r < rows; r += 16)
            TransposeTile(results + static_cast<std::size_t>(r) * stride + g, stride, std::min(16, rows - r), vectors,
                          out + g * width + static_cast<std::size_t>(r), width);
    }
}

}  // namespace

void PairedRowProductsAvx512(const word32* pairs, std::size_t stride, int pairCount, const word32* coefficients, int rows,
                             std::size_t blocks, word16* out, std::size_t rowStride) {
    PairedRows<false>(pairs, stride, pairCount, coefficients, rows, blocks, out, rowStride);
}

void PairedRowProductsAvx512Vnni(const word32* pairs, std::size_t stride, int pairCount, const word32* coefficients, int rows,
                                 std::size_t blocks, word16* out, std::size_t rowStride) {
    PairedRows<true>(pairs, stride, pairCount, coefficients, rows, blocks, out, rowStride);
}

// Two-element vectors one after the other are pairs already, balanced through 256-bit vectors.
void PairSideBySideAvx512(const word16* in, std::size_t group, int pairCount, std::size_t count, word32* pairs,
                          std::size_t stride) {
    if (pairCount == 1 && group == 2) PairSideBySideAvx2(in, group, pairCount, count, pairs, stride);
    else PairUnits(in, group, pairCount, count, pairs, stride);
}

// Two rows interleave faster through 256-bit vectors, and one row is a copy.
void RowsToVectorsAvx512(const word16* results, std::size_t stride, int rows, std::size_t count, word16* out) {
    if (rows <= 2) RowsToVectorsAvx2(results, stride, rows, count, out);
    else ScatterToVectors(results, stride, rows, count, out);
}

}  // namespace parcelon::kernels
#endif
