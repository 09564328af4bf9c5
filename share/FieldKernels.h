// FieldKernels: a fixed matrix over GF(65521) applied to many vectors at once, with a scalar
// kernel and an AVX2 kernel that give the same results, and the inverse Vandermonde matrix of a
// set of positions.
#pragma once

#include <cstddef>
#include <memory>

#include "share/KernelChoice.h"
#include "share/Misc.h"

namespace parcelon {

// The largest matrices the kernels take: with at most 1024 columns the AVX2 kernel's sums of 512
// product pairs stay exact in 32 bits (see FieldKernels.cpp), and the matrix takes at most 8 MiB.
constexpr int MAX_MATRIX_COLUMNS = 1024;
constexpr std::size_t MAX_MATRIX_ELEMENTS = std::size_t{1} << 20;

// Where the elements of a batch of vectors lie: element k of vector g at [g * group + k * element].
struct MatrixLayout {
    std::size_t group;
    std::size_t element;
};

// M, rows x columns field elements, and the products M * v mod 65521 for a batch of vectors v.
// The reduction is lazy: every dot product is summed exactly before one reduction. The AVX2 kernel
// runs 16 vectors at a time and multiplies pairs of elements in 16-bit lanes. The matrix owns its
// storage (wiped when released) and scratch blocks that grow to the largest batch seen.
class FieldMatrix {
public:
    // Requires 1 <= columns <= MAX_MATRIX_COLUMNS and rows * columns <= MAX_MATRIX_ELEMENTS. The
    // elements start as 0.
    FieldMatrix(int rows, int columns, KernelChoice kernel = DefaultKernel());
    ~FieldMatrix();
    FieldMatrix(const FieldMatrix&) = delete;
    FieldMatrix& operator=(const FieldMatrix&) = delete;

    static bool Fits(int rows, int columns);

    // value: a field element, 0..65520.
    void Set(int row, int column, word16 value);
    word16 Get(int row, int column) const;

    // For every vector g below count and every row r: element r of output vector g = the sum over c
    // of M[r][c] times element c of input vector g, reduced mod 65521. The inputs may be any word16
    // (values above 65520 count as their residue).
    void Apply(const word16* in, MatrixLayout inLayout, std::size_t count, word16* out, MatrixLayout outLayout);

    // For a 2 x 2 matrix: Apply to `count` vectors whose elements come as high-first words from two
    // byte columns (element 0 of vector g at first + 2g, element 1 at second + 2g), the results as
    // whole vectors side by side (out[2g], out[2g + 1]). Returns whether any word is above 65520.
    bool ApplyTwoByTwoHighFirst(const byte* first, const byte* second, std::size_t count, word16* out) const;

    int Rows() const { return rows; }
    int Columns() const { return columns; }
    KernelChoice Kernel() const { return kernel; }

private:
    void ApplyScalar(const word16* in, MatrixLayout inLayout, std::size_t count, word16* out, MatrixLayout outLayout) const;
    void ApplyPaired(const word16* in, MatrixLayout inLayout, std::size_t count, word16* out, MatrixLayout outLayout);
    const word32* PairInputs(const word16* in, MatrixLayout inLayout, std::size_t count, std::size_t stride);
    template <typename T>
    T* Scratch(std::unique_ptr<SecBlock<T>>& block, std::size_t size);
    int PairCount() const { return (columns + 1) / 2; }  // an odd last column is paired with zeros

    int rows;
    int columns;
    KernelChoice kernel;
    SecBlock<word16> elements;  // row-major, for the scalar kernel
    // For the AVX2 kernel: pairedRows[r * pairs + p] holds M[r][2p] and M[r][2p + 1] balanced in its
    // low and high half; pairScratch the batch's inputs likewise; rowScratch results row after row.
    std::unique_ptr<SecBlock<word32>> pairedRows;
    std::unique_ptr<SecBlock<word32>> pairScratch;
    std::unique_ptr<SecBlock<word16>> rowScratch;
};

// The first `rows` rows of the inverse of the Vandermonde matrix V[i][j] = x[i]^j of the n distinct
// field elements x: row r holds the coefficients of x^r of the n Lagrange basis polynomials, so
// that matrix times the values at the x gives the first `rows` coefficients of the interpolating
// polynomial. Requires FieldMatrix::Fits(rows, n).
std::unique_ptr<FieldMatrix> InverseVandermonde(const word16* x, int n, int rows, KernelChoice kernel);

}  // namespace parcelon
