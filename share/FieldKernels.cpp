// FieldKernels: the scalar and AVX2 matrix kernels over GF(65521) and the inverse Vandermonde
// matrix.
#include "share/FieldKernels.h"

#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "share/SecShare.h"

namespace parcelon {
namespace {

using word64 = std::uint64_t;

word32 MulMod(word32 a, word32 b) { return a * b % PRIME; }  // a * b <= 65520^2 < 2^32

word32 PowerMod(word32 base, word32 exponent) {
    word32 result = 1;
    for (; exponent != 0; exponent >>= 1) {
        if (exponent & 1) result = MulMod(result, base);
        base = MulMod(base, base);
    }
    return result;
}

// --- AVX2 -----------------------------------------------------------------------------------------

// x: four exact integers below 2^42. Adding 1.5 * 2^52 to x * (1/p) rounds it to the nearest whole
// number q (the sum lies in [2^52, 2^53), where doubles are spaced 1 apart); x * (1/p) is off by
// less than 2^42 / p * 2^-52 < 2^-26 from x / p, so q is x / p rounded, give or take one where x / p
// is within 2^-26 of a half, which no multiple of 1/p is. The remainder x - q * p (exact: both
// terms are integers below 2^53) then lies in -p/2..p/2, and adding p to a negative one completes it.
__attribute__((target("avx2,fma"), always_inline)) inline __m128i ReduceFour(__m256d x) {
    const __m256d inversePrime = _mm256_set1_pd(1.0 / PRIME);
    const __m256d roundingShift = _mm256_set1_pd(6755399441055744.0);  // 1.5 * 2^52
    const __m256d q = _mm256_sub_pd(_mm256_fmadd_pd(x, inversePrime, roundingShift), roundingShift);
    const __m128i r = _mm256_cvttpd_epi32(_mm256_fnmadd_pd(q, _mm256_set1_pd(PRIME), x));
    return _mm_add_epi32(r, _mm_and_si128(_mm_srai_epi32(r, 31), _mm_set1_epi32(PRIME)));
}

// The rows of the matrix, 4 to a vector, are cut into blocks of 3 vectors, with the rest as blocks
// of 2 (a lone vector only when there is one in all), so that every block does enough
// multiplications per load. BlockStart gives the first vector of the block that holds vector v,
// BlockWidth the number of vectors of the block that starts at vector v.
int Threes(int vectors) {
    const int pairs = vectors % 3 == 2 ? 1 : vectors % 3 == 1 && vectors > 1 ? 2 : 0;
    return (vectors - 2 * pairs) / 3;
}

int BlockStart(int vectors, int v) {
    const int threes = Threes(vectors);
    if (v < 3 * threes) return v - v % 3;
    return 3 * threes + (v - 3 * threes) / 2 * 2;  // past the threes an even number of vectors is left, or 1 in all
}

int BlockWidth(int vectors, int v) {
    const int threes = Threes(vectors);
    if (v < 3 * threes) return 3;
    return vectors - v >= 2 ? 2 : 1;
}

struct TileArguments {
    const double* transposed;  // the matrix in panels, see FieldMatrix::Set
    const double* in;          // the tile's first group, `columns` doubles a group
    int columns;
    int paddedRows;
    int rows;
    word16* out;  // the element of the tile's first group and row 0
    std::size_t groupStride;
    std::size_t rowStride;
};

// GROUPS groups times VECTORS * 4 rows starting at row `firstRow`: 4 * VECTORS * GROUPS sums of
// products, each an exact integer (65520^2 * 1024 < 2^53) until the one reduction at the end.
template <int GROUPS, int VECTORS>
__attribute__((target("avx2,fma"), always_inline)) inline void Tile(const TileArguments& a, int firstRow) {
    __m256d acc[GROUPS][VECTORS];
    for (int g = 0; g < GROUPS; ++g)
        for (int v = 0; v < VECTORS; ++v) acc[g][v] = _mm256_setzero_pd();
    const double* column = a.transposed + static_cast<std::size_t>(firstRow) * a.columns;  // the block's panel
    for (int c = 0; c < a.columns; ++c, column += 4 * VECTORS) {
        __m256d m[VECTORS];
        for (int v = 0; v < VECTORS; ++v) m[v] = _mm256_loadu_pd(column + 4 * v);
        for (int g = 0; g < GROUPS; ++g) {
            const __m256d s = _mm256_broadcast_sd(a.in + static_cast<std::size_t>(g) * a.columns + c);
            // every partial sum stays below 65535 * 65520 * 1024 < 2^42, so each step is exact
            for (int v = 0; v < VECTORS; ++v) acc[g][v] = _mm256_fmadd_pd(s, m[v], acc[g][v]);
        }
    }
    if constexpr (GROUPS == 4) {
        if (a.groupStride == 1) {
            // Consecutive groups lie side by side: each 4 x 4 block of rows and groups is transposed
            // in registers, so that every row stores its four groups at once.
            for (int v = 0; v < VECTORS; ++v) {
                const __m128i g0 = ReduceFour(acc[0][v]), g1 = ReduceFour(acc[1][v]);
                const __m128i g2 = ReduceFour(acc[2][v]), g3 = ReduceFour(acc[3][v]);
                const __m128i t0 = _mm_unpacklo_epi32(g0, g1), t1 = _mm_unpackhi_epi32(g0, g1);
                const __m128i t2 = _mm_unpacklo_epi32(g2, g3), t3 = _mm_unpackhi_epi32(g2, g3);
                const __m128i rowsOf[4] = {_mm_unpacklo_epi64(t0, t2), _mm_unpackhi_epi64(t0, t2), _mm_unpacklo_epi64(t1, t3),
                                           _mm_unpackhi_epi64(t1, t3)};
                const int row0 = firstRow + 4 * v;
                const int count = std::min(4, a.rows - row0);
                for (int l = 0; l < count; ++l)
                    _mm_storel_epi64(reinterpret_cast<__m128i*>(a.out + static_cast<std::size_t>(row0 + l) * a.rowStride),
                                     _mm_packus_epi32(rowsOf[l], rowsOf[l]));  // 0..65520 fit
            }
            return;
        }
    }
    for (int g = 0; g < GROUPS; ++g) {
        word16* out = a.out + static_cast<std::size_t>(g) * a.groupStride;
        for (int v = 0; v < VECTORS; ++v) {
            const __m128i reduced = ReduceFour(acc[g][v]);
            const int row0 = firstRow + 4 * v;
            const int count = std::min(4, a.rows - row0);
            if (a.rowStride == 1 && count == 4) {
                _mm_storel_epi64(reinterpret_cast<__m128i*>(out + row0), _mm_packus_epi32(reduced, reduced));  // 0..65520 fit
                continue;
            }
            alignas(16) std::int32_t lanes[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(lanes), reduced);
            for (int l = 0; l < count; ++l) out[static_cast<std::size_t>(row0 + l) * a.rowStride] = static_cast<word16>(lanes[l]);
        }
    }
}

// All groups times the VECTORS * 4 rows from firstRow on. The row block's part of the matrix stays
// in the cache while every group of the batch passes it.
template <int VECTORS>
__attribute__((target("avx2,fma"))) void RowBlock(TileArguments a, std::size_t count, int firstRow) {  // a: a copy
    std::size_t g = 0;
    for (; g + 4 <= count; g += 4) {
        Tile<4, VECTORS>(a, firstRow);
        a.in += 4 * static_cast<std::size_t>(a.columns);
        a.out += 4 * a.groupStride;
    }
    if (count - g == 3) Tile<3, VECTORS>(a, firstRow);
    else if (count - g == 2) Tile<2, VECTORS>(a, firstRow);
    else if (count - g == 1) Tile<1, VECTORS>(a, firstRow);
}

__attribute__((target("avx2,fma"))) void ApplyTiles(const TileArguments& a, std::size_t count) {
    const int vectors = a.paddedRows / 4;
    for (int v = 0; v < vectors;) {
        const int width = BlockWidth(vectors, v);
        if (width == 3) RowBlock<3>(a, count, 4 * v);
        else if (width == 2) RowBlock<2>(a, count, 4 * v);
        else RowBlock<1>(a, count, 4 * v);
        v += width;
    }
}

__attribute__((target("avx2,fma"))) inline __m256d LoadFour(const word16* p) {
    return _mm256_cvtepi32_pd(_mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
}

template <typename T>
struct GroupTileArguments {
    const double* matrix;  // row-major, `columns` doubles a row
    const T* in;           // in[c * stride + g]: the batch's inputs, one column after the other
    std::size_t stride;
    int columns;
    word16* out;  // the element of the tile's first group and row 0
    std::size_t groupStride;
    std::size_t rowStride;
};

// ROWS rows times 4 * VECTORS consecutive groups, for matrices of few rows: the vectors run along
// the groups. Exact sums as in Tile.
template <int ROWS, int VECTORS, typename T>
__attribute__((target("avx2,fma"), always_inline)) inline void GroupTile(const GroupTileArguments<T>& a, std::size_t firstGroup) {
    __m256d acc[ROWS][VECTORS];
    for (int r = 0; r < ROWS; ++r)
        for (int v = 0; v < VECTORS; ++v) acc[r][v] = _mm256_setzero_pd();
    const T* column = a.in + firstGroup;
    for (int c = 0; c < a.columns; ++c, column += a.stride) {
        __m256d values[VECTORS];
        for (int v = 0; v < VECTORS; ++v) values[v] = LoadFour(column + 4 * v);
        for (int r = 0; r < ROWS; ++r) {
            const __m256d m = _mm256_broadcast_sd(a.matrix + static_cast<std::size_t>(r) * a.columns + c);
            // every partial sum stays below 65535 * 65520 * 1024 < 2^42, so each step is exact
            for (int v = 0; v < VECTORS; ++v) acc[r][v] = _mm256_fmadd_pd(m, values[v], acc[r][v]);
        }
    }
    for (int r = 0; r < ROWS; ++r) {
        for (int v = 0; v < VECTORS; ++v) {
            const __m128i reduced = ReduceFour(acc[r][v]);
            word16* out = a.out + (firstGroup + 4 * static_cast<std::size_t>(v)) * a.groupStride +
                          static_cast<std::size_t>(r) * a.rowStride;
            if (a.groupStride == 1) {
                _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi32(reduced, reduced));  // 0..65520 fit
            } else {
                alignas(16) std::int32_t lanes[4];
                _mm_store_si128(reinterpret_cast<__m128i*>(lanes), reduced);
                for (int l = 0; l < 4; ++l) out[static_cast<std::size_t>(l) * a.groupStride] = static_cast<word16>(lanes[l]);
            }
        }
    }
}

template <int ROWS, int VECTORS, typename T>
__attribute__((target("avx2,fma"))) void GroupTiles(const GroupTileArguments<T>& arguments, std::size_t groups) {
    const GroupTileArguments<T> a = arguments;  // a copy the stores cannot be thought to change
    for (std::size_t g = 0; g < groups; g += 4 * VECTORS) GroupTile<ROWS, VECTORS>(a, g);
}

// The groups a call of GroupTilesFor covers at a time for a matrix of `rows` rows (1 to 8).
// Chosen so that the accumulators and the loaded inputs stay within the 16 vector registers.
constexpr std::size_t GroupsPerTile(int rows) { return rows <= 2 ? 16 : rows == 3 ? 12 : rows <= 6 ? 8 : 4; }
static_assert(GroupsPerTile(FieldMatrix::FEW_ROWS) == 4);

template <typename T>
__attribute__((target("avx2,fma"))) void GroupTilesFor(int rows, const GroupTileArguments<T>& a, std::size_t groups) {
    switch (rows) {
        case 1: GroupTiles<1, 4>(a, groups); break;
        case 2: GroupTiles<2, 4>(a, groups); break;
        case 3: GroupTiles<3, 3>(a, groups); break;
        case 4: GroupTiles<4, 2>(a, groups); break;
        case 5: GroupTiles<5, 2>(a, groups); break;
        case 6: GroupTiles<6, 2>(a, groups); break;
        case 7: GroupTiles<7, 1>(a, groups); break;
        default: GroupTiles<8, 1>(a, groups); break;
    }
}

// --- AVX2 over 16-bit lanes ------------------------------------------------------------------------
// For matrices of few columns the elements and the inputs are taken in balanced form, -32760..32760
// (a residue above 32760 stands as itself minus p), so that vpmaddwd multiplies pairs of them and
// adds each pair exactly: |a * b + c * d| <= 2 * 32760^2 < 2^31. The inputs are laid out as pairs:
// pairs[p * stride + g] holds elements 2p and 2p + 1 of vector g in its low and high half.

// A word16 (any value) in balanced form: w - p above 32760, which in 16-bit arithmetic is w + 15
// (w - 65521 = w + 15 - 65536); words 65521..65535 thus become their residues 0..14.
inline std::int16_t Balanced(word16 w) { return static_cast<std::int16_t>(w > 32760 ? w + 15 : w); }

inline word32 BalancedPair(word16 low, word16 high) {
    return static_cast<word16>(Balanced(low)) | word32{static_cast<word16>(Balanced(high))} << 16;
}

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
// |15 * 32768 * 512| + 2^25 < 2^31. The rows share every load of the inputs.
template <int ROWS>
__attribute__((target("avx2"), always_inline)) inline void RowsOfSixteen(const word32* pairs, std::size_t stride, int pairCount,
                                                                         const word32* coefficients, word16* out,
                                                                         std::size_t rowStride) {
    __m256i h[ROWS][2], w[ROWS][2];
    for (int k = 0; k < ROWS; ++k) h[k][0] = h[k][1] = w[k][0] = w[k][1] = _mm256_setzero_si256();
    for (int p = 0; p < pairCount; ++p, pairs += stride) {
        const __m256i in0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pairs));
        const __m256i in1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pairs + 8));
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
        int r = 0;
        for (; r + 2 <= rows; r += 2)
            RowsOfSixteen<2>(block, stride, pairCount, coefficients + static_cast<std::size_t>(r) * pairCount,
                             blockOut + static_cast<std::size_t>(r) * rowStride, rowStride);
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

// Two-column vectors stored one after the other (in[2g], in[2g + 1]) are pairs already.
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

// Pair p of vector g is the 32-bit unit at in + g * group + 2p; copied unit by unit, then balanced
// row of pairs by row.
__attribute__((target("avx2"))) void PairUnits(const word16* in, std::size_t group, int pairCount, std::size_t count,
                                               word32* pairs, std::size_t stride) {
    for (int p = 0; p < pairCount; ++p) {
        word32* const to = pairs + static_cast<std::size_t>(p) * stride;
        const word16* from = in + 2 * static_cast<std::size_t>(p);
        for (std::size_t g = 0; g < count; ++g, from += group) std::memcpy(to + g, from, sizeof(word32));
        word16* const halves = reinterpret_cast<word16*>(to);
        BalanceWords(halves, 2 * count, halves);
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

// Results row after row (results[r * stride + g]) as whole vectors side by side (out[g * rows + r]).
void ScatterToVectors(const word16* results, std::size_t stride, int rows, std::size_t count, word16* out) {
    if (rows == 2) {
        InterleaveTwoRows(results, stride, count, out);
        return;
    }
    for (std::size_t g = 0; g < count; ++g) {
        const word16* from = results + g;
        for (int r = 0; r < rows; ++r, from += stride) *out++ = *from;
    }
}

}  // namespace

FieldMatrix::FieldMatrix(int rows, int columns, KernelChoice kernel)
    : rows(rows),
      columns(columns),
      paddedRows((rows + 3) / 4 * 4),
      kernel(kernel == KernelChoice::Avx2 && Avx2Supported() ? KernelChoice::Avx2 : KernelChoice::Scalar),
      elements(static_cast<std::size_t>(rows) * columns) {
    std::fill_n(elements.data(), elements.Size(), word16{0});
    if (this->kernel == KernelChoice::Avx2) {
        transposed = std::make_unique<SecBlock<double>>(static_cast<std::size_t>(paddedRows) * columns);
        std::fill_n(transposed->data(), transposed->Size(), 0.0);
        if (columns <= PAIRED_COLUMNS) {
            pairedRows = std::make_unique<SecBlock<word32>>(static_cast<std::size_t>(rows) * ((columns + 1) / 2));
            std::fill_n(pairedRows->data(), pairedRows->Size(), word32{0});
        }
        if (rows <= FEW_ROWS) {
            rowMajor = std::make_unique<SecBlock<double>>(static_cast<std::size_t>(rows) * columns);
            std::fill_n(rowMajor->data(), rowMajor->Size(), 0.0);
        }
    }
}

FieldMatrix::~FieldMatrix() = default;

bool FieldMatrix::Fits(int rows, int columns) {
    return rows >= 1 && columns >= 1 && columns <= MAX_MATRIX_COLUMNS &&
           static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns) <= MAX_MATRIX_ELEMENTS;
}

void FieldMatrix::Set(int row, int column, word16 value) {
    elements[static_cast<std::size_t>(row) * columns + column] = value;
    if (transposed) {
        // Panels: the block of 4 * w rows that starts at row b holds its column c at
        // b * columns + c * 4 * w, so a tile reads its part of the matrix in order.
        const int vectors = paddedRows / 4;
        const int start = BlockStart(vectors, row / 4);
        const int width = BlockWidth(vectors, start);
        const std::size_t firstRow = 4 * static_cast<std::size_t>(start);
        (*transposed)[firstRow * columns + static_cast<std::size_t>(column) * 4 * width + (row - firstRow)] = value;
    }
    if (rowMajor) (*rowMajor)[static_cast<std::size_t>(row) * columns + column] = value;
    if (pairedRows) {
        const int pairs = (columns + 1) / 2;
        word32& pair = (*pairedRows)[static_cast<std::size_t>(row) * pairs + column / 2];
        const word32 half = static_cast<word16>(Balanced(value));
        pair = column % 2 == 0 ? (pair & 0xFFFF0000u) | half : (pair & 0xFFFFu) | half << 16;
    }
}

word16 FieldMatrix::Get(int row, int column) const { return elements[static_cast<std::size_t>(row) * columns + column]; }

void FieldMatrix::Apply(const word16* in, MatrixLayout inLayout, std::size_t count, word16* out, MatrixLayout outLayout) {
    if (count == 0) return;
    if (pairedRows) ApplyPaired(in, inLayout, count, out, outLayout);
    else if (kernel == KernelChoice::Avx2) ApplyAvx2(in, inLayout, count, out, outLayout);
    else ApplyScalar(in, inLayout, count, out, outLayout);
}

void FieldMatrix::ApplyScalar(const word16* in, MatrixLayout inLayout, std::size_t count, word16* out,
                              MatrixLayout outLayout) const {
    const word16* m = elements.data();
    for (std::size_t g = 0; g < count; ++g, in += inLayout.group, out += outLayout.group) {
        for (int r = 0; r < rows; ++r) {
            const word16* row = m + static_cast<std::size_t>(r) * columns;
            word64 sum = 0;
            for (int c = 0; c < columns; ++c)
                sum += word64{row[c]} * in[static_cast<std::size_t>(c) * inLayout.element];  // 65535 * 65520 * 1024 < 2^64
            out[static_cast<std::size_t>(r) * outLayout.element] = static_cast<word16>(sum % PRIME);
        }
    }
}

void FieldMatrix::ApplyAvx2(const word16* in, MatrixLayout inLayout, std::size_t count, word16* out, MatrixLayout outLayout) {
    const std::size_t needed = count * static_cast<std::size_t>(columns);
    if (rowMajor) {
        // Few rows: vectors along the groups, over the inputs laid out column after column.
        const std::size_t groups = count / GroupsPerTile(rows) * GroupsPerTile(rows);
        if (groups != 0 && inLayout.group == 1) {
            GroupTilesFor<word16>(rows, {rowMajor->data(), in, inLayout.element, columns, out, outLayout.group, outLayout.element}, groups);
        } else if (groups != 0) {
            if (!columnScratch || columnScratch->Size() < needed) columnScratch = std::make_unique<SecBlock<word16>>(needed);
            word16* const transposedIn = columnScratch->data();
            for (int c = 0; c < columns; ++c) {
                const word16* from = in + static_cast<std::size_t>(c) * inLayout.element;
                word16* to = transposedIn + static_cast<std::size_t>(c) * groups;
                for (std::size_t g = 0; g < groups; ++g) to[g] = from[g * inLayout.group];
            }
            GroupTilesFor<word16>(rows, {rowMajor->data(), transposedIn, groups, columns, out, outLayout.group, outLayout.element}, groups);
        }
        in += groups * inLayout.group;
        out += groups * outLayout.group;
        count -= groups;
        if (count == 0) return;
    }
    if (!scratch || scratch->Size() < needed) scratch = std::make_unique<SecBlock<double>>(needed);
    double* const values = scratch->data();
    for (std::size_t g = 0; g < count; ++g)
        for (int c = 0; c < columns; ++c)
            values[g * columns + static_cast<std::size_t>(c)] = in[g * inLayout.group + static_cast<std::size_t>(c) * inLayout.element];
    ApplyTiles({transposed->data(), values, columns, paddedRows, rows, out, outLayout.group, outLayout.element}, count);
}

template <typename T>
T* FieldMatrix::Scratch(std::unique_ptr<SecBlock<T>>& block, std::size_t size) {
    if (!block || block->Size() < size) block = std::make_unique<SecBlock<T>>(size);
    return block->data();
}

// The inputs as balanced pairs, pairs[p * stride + g], with zeros from count up to the next multiple of 16.
const word32* FieldMatrix::PairInputs(const word16* in, MatrixLayout inLayout, std::size_t count, std::size_t stride) {
    const int pairCount = (columns + 1) / 2;
    word32* const pairs = Scratch(pairScratch, static_cast<std::size_t>(pairCount) * stride);
    std::size_t done = 0;
    if (columns == 2 && inLayout.group == 2 && inLayout.element == 1) {
        BalanceWords(in, 2 * count, reinterpret_cast<word16*>(pairs));  // little-endian: element 0 is the low half
        done = count;
    } else if (inLayout.group == 1) {
        done = count / 16 * 16;
        PairColumns(in, inLayout.element, columns, done, pairs, stride);
    } else if (columns % 2 == 0 && inLayout.element == 1) {
        // Vectors of an even number of elements side by side: pair p of vector g is one 32-bit unit.
        PairUnits(in, inLayout.group, pairCount, count, pairs, stride);
        done = count;
    }
    for (int p = 0; p < pairCount; ++p) {
        word32* to = pairs + static_cast<std::size_t>(p) * stride;
        const word16* low = in + static_cast<std::size_t>(2 * p) * inLayout.element;
        for (std::size_t g = done; g < count; ++g) {
            const word16 high = 2 * p + 1 < columns ? low[g * inLayout.group + inLayout.element] : word16{0};
            to[g] = BalancedPair(low[g * inLayout.group], high);
        }
        std::fill(to + count, to + stride, word32{0});
    }
    return pairs;
}

void FieldMatrix::ApplyPaired(const word16* in, MatrixLayout inLayout, std::size_t count, word16* out, MatrixLayout outLayout) {
    const int pairCount = (columns + 1) / 2;
    // One spare block a row keeps rows of a power-of-two length from sharing cache sets.
    const std::size_t blocks = (count + 15) / 16, stride = 16 * blocks + 16;
    const word32* const pairs = PairInputs(in, inLayout, count, stride);
    const word32* const coefficients = pairedRows->data();
    if (outLayout.group == 1) {
        // Whole blocks straight into place; the last, partial one through the scratch.
        const std::size_t whole = count / 16;
        PairedRows(pairs, stride, pairCount, coefficients, rows, whole, out, outLayout.element);
        if (whole == blocks) return;
        word16* const last = Scratch(rowScratch, static_cast<std::size_t>(rows) * 16);
        PairedRows(pairs + 16 * whole, stride, pairCount, coefficients, rows, 1, last, 16);
        for (int r = 0; r < rows; ++r)
            for (std::size_t g = 16 * whole; g < count; ++g)
                out[static_cast<std::size_t>(r) * outLayout.element + g] = last[static_cast<std::size_t>(r) * 16 + g - 16 * whole];
        return;
    }
    word16* const results = Scratch(rowScratch, static_cast<std::size_t>(rows) * stride);
    PairedRows(pairs, stride, pairCount, coefficients, rows, blocks, results, stride);
    if (outLayout.element == 1 && outLayout.group == static_cast<std::size_t>(rows)) {
        ScatterToVectors(results, stride, rows, count, out);
        return;
    }
    for (std::size_t g = 0; g < count; ++g)
        for (int r = 0; r < rows; ++r)
            out[g * outLayout.group + static_cast<std::size_t>(r) * outLayout.element] = results[static_cast<std::size_t>(r) * stride + g];
}

std::unique_ptr<FieldMatrix> InverseVandermonde(const word16* x, int n, int rows, KernelChoice kernel) {
    auto inverse = std::make_unique<FieldMatrix>(rows, n, kernel);
    // master = prod over k of (X - x[k]); master[i] is the coefficient of X^i.
    std::vector<word32> master(static_cast<std::size_t>(n) + 1, 0);
    master[0] = 1;
    for (int k = 0; k < n; ++k) {
        const word32 minusX = (PRIME - x[k] % PRIME) % PRIME;
        for (int i = k + 1; i >= 1; --i) master[i] = (master[i - 1] + MulMod(minusX, master[i])) % PRIME;  // < 2p < 2^32
        master[0] = MulMod(minusX, master[0]);
    }
    std::vector<word32> quotient(static_cast<std::size_t>(n));
    for (int j = 0; j < n; ++j) {
        // quotient = master / (X - x[j]) by synthetic division; it vanishes at every other x.
        const word32 xj = x[j] % PRIME;
        quotient[n - 1] = master[n];
        for (int i = n - 1; i >= 1; --i) quotient[i - 1] = (master[i] + MulMod(xj, quotient[i])) % PRIME;  // < 2p
        word32 atXj = 0;  // prod over k != j of (x[j] - x[k]), nonzero for distinct x
        for (int i = n - 1; i >= 0; --i) atXj = (MulMod(atXj, xj) + quotient[i]) % PRIME;  // < 2p
        const word32 scale = PowerMod(atXj, PRIME - 2);  // a^(p-2) = a^-1 (Fermat)
        for (int r = 0; r < rows; ++r) inverse->Set(r, j, static_cast<word16>(MulMod(quotient[r], scale)));
    }
    return inverse;
}

}  // namespace parcelon
