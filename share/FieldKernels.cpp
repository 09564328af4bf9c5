// FieldKernels: the scalar and AVX2 matrix kernels over GF(65521) and the inverse Vandermonde
// matrix.
#include "share/FieldKernels.h"

#include <immintrin.h>

#include <algorithm>
#include <cstdint>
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
}

word16 FieldMatrix::Get(int row, int column) const { return elements[static_cast<std::size_t>(row) * columns + column]; }

void FieldMatrix::Apply(const word16* in, MatrixLayout inLayout, std::size_t count, word16* out, MatrixLayout outLayout) {
    if (count == 0) return;
    if (kernel == KernelChoice::Avx2) ApplyAvx2(in, inLayout, count, out, outLayout);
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
