// SPDX-License-Identifier: MIT
// FieldMatrix: a matrix over GF(65521) and its products with batches of vectors, through the matrix
// kernels of the kernel table, on the calling thread or in tiles over a worker pool.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <span>

#include "parcelon/kernels/KernelChoice.h"
#include "parcelon/share/Field.h"
#include "parcelon/share/Misc.h"

namespace parcelon {

struct KernelTable;
class WorkerPool;

// The largest matrices the kernels take: with at most 1024 columns the AVX2 kernel's sums of 512
// product pairs stay exact in 32 bits (see kernels/FieldMatrixAvx2.cpp), and the matrix takes at
// most 8 MiB.
constexpr int MAX_MATRIX_COLUMNS = 1024;
constexpr std::size_t MAX_MATRIX_ELEMENTS = std::size_t{1} << 20;

// Where the elements of a batch of vectors lie: element k of vector g at [g * group + k * element].
struct MatrixLayout {
    std::size_t group;
    std::size_t element;
};

// M, rows x columns field elements, and the products M * v mod 65521 for a batch of vectors v.
// Every dot product is summed exactly before one reduction. The kernels come from the kernel table
// of the choice given: the inputs are paired by the shape of their layout, multiplied by the paired
// rows 16 vectors at a time, and the results put back by the shape of the output layout; vectors
// side by side go instead straight through the row-major kernel of a table that has one. The matrix
// owns its storage (wiped when released) and scratch blocks that grow to the largest batch seen.
class FieldMatrix {
public:
    // Throws std::invalid_argument unless Fits(rows, columns): 1 <= rows, 1 <= columns <=
    // MAX_MATRIX_COLUMNS and rows * columns <= MAX_MATRIX_ELEMENTS. The
    // elements start as 0.
    FieldMatrix(int rows, int columns, KernelChoice kernel = DefaultKernel());
    ~FieldMatrix();
    FieldMatrix(const FieldMatrix&) = delete;
    FieldMatrix& operator=(const FieldMatrix&) = delete;

    static bool Fits(int rows, int columns);

    // value: a field element, 0..65520. Set, SetRow and Get throw std::out_of_range for an element
    // outside the matrix, SetRow std::invalid_argument for a row of another length.
    void Set(int row, int column, word16 value);
    // Set of every element of one row: values holds Columns() field elements. Calls for different
    // rows may run at once, as a large matrix is filled on several threads.
    void SetRow(int row, std::span<const word32> values);
    word16 Get(int row, int column) const;

    // For every vector g below count and every row r: element r of output vector g = the sum over c
    // of M[r][c] times element c of input vector g, reduced mod 65521. The inputs may be any word16
    // (values above 65520 count as their residue).
    // With a pool, a batch that WorthSplitting goes to the workers, in tiles of rows by blocks of
    // vectors for results row after row, in ranges of vectors for results that go back into
    // vectors, each through the same kernel: the words are those of one thread. The pool is only
    // borrowed.
    void Apply(const word16* in, MatrixLayout inLayout, std::size_t count, word16* out, MatrixLayout outLayout,
               WorkerPool* workers = nullptr);
    // The scratch of a product, its blocks grown to the largest batch they served.
    struct Workspace {
        std::unique_ptr<SecBlock<word32>> pairs;
        std::unique_ptr<SecBlock<word16>> rows;
    };
    // Apply on the calling thread with the caller's scratch: callers with a workspace each may apply
    // one matrix at once. The words are those of the other Apply.
    void Apply(const word16* in, MatrixLayout inLayout, std::size_t count, word16* out, MatrixLayout outLayout,
               Workspace& scratch) const;
    // Whether a batch of count vectors is worth splitting over two workers or more.
    bool WorthSplitting(std::size_t count) const;

    // Apply for results row after row, in two halves, for a caller that splits the rows over its
    // own threads: PrepareRows takes the batch (in stays borrowed until the last ApplyRows of it),
    // then ApplyRows puts rows first..last - 1 of the results at out + r * rowStride, the words that
    // Apply gives. ApplyRows calls for disjoint ranges of one batch may run at once. With a pool
    // (borrowed), a large batch is paired on its workers.
    void PrepareRows(const word16* in, MatrixLayout inLayout, std::size_t count, WorkerPool* workers = nullptr);
    void ApplyRows(int first, int last, word16* out, std::size_t rowStride) const;
    // ApplyRows of every row of the prepared batch; with a pool (borrowed), a batch that
    // WorthSplitting goes to its workers in tiles of rows by blocks of vectors, so that each tile
    // reads its inputs once for many rows and its rows' elements once for several blocks.
    void ApplyPreparedRows(word16* out, std::size_t rowStride, WorkerPool* workers) const;

    // For a 2 x 2 matrix: Apply to `count` vectors whose elements come as high-first words from two
    // byte columns (element 0 of vector g at first + 2g, element 1 at second + 2g), the results as
    // whole vectors side by side (out[2g], out[2g + 1]). Returns whether any word is above 65520.
    bool ApplyTwoByTwoHighFirst(const byte* first, const byte* second, std::size_t count, word16* out) const;

    int Rows() const { return rows; }
    int Columns() const { return columns; }
    KernelChoice Kernel() const { return kernel; }

private:
    void CheckElement(int row, int column, const char* call) const;
    int PairingParts(std::size_t count, const WorkerPool* workers) const;
    const word32* PairInputs(const word16* in, MatrixLayout inLayout, std::size_t count, std::size_t stride, WorkerPool* workers);
    void PairInputRange(const word16* in, MatrixLayout inLayout, std::size_t first, std::size_t last, word32* pairs,
                        std::size_t stride, std::size_t padTo) const;
    // Apply with the vectors, not the rows, split over the workers: for results that go back into
    // vectors, which then need no second pass on the calling thread.
    void ApplyByVectors(const word16* in, MatrixLayout inLayout, std::size_t count, word16* out, MatrixLayout outLayout,
                        WorkerPool& workers);
    void PutResults(const word16* results, std::size_t stride, std::size_t count, word16* out, MatrixLayout outLayout) const;
    template <typename T>
    static T* Scratch(std::unique_ptr<SecBlock<T>>& block, std::size_t size);
    int PairCount() const { return (columns + 1) / 2; }  // an odd last column is paired with zeros
    // Calls products(first, last) over rows first..last - 1: all the rows at once, or with a pool
    // a range of them on every worker that the batch of count vectors keeps busy.
    void SplitRows(std::size_t count, WorkerPool* workers, const std::function<void(int, int)>& products) const;
    // ApplyRows for the blocks of 16 vectors firstBlock..lastBlock - 1 of the prepared batch only.
    void ApplyTile(int first, int last, std::size_t firstBlock, std::size_t lastBlock, word16* out, std::size_t rowStride) const;

    int rows;
    int columns;
    KernelChoice kernel;
    const KernelTable* table;   // borrowed: the kernel table lives for the whole run
    SecBlock<word16> elements;  // row-major, as Set gave them
    // pairedRows[r * pairs + p] holds M[r][2p] and M[r][2p + 1] balanced in its low and high half;
    // workspace.pairs the batch's inputs likewise; workspace.rows results row after row.
    SecBlock<word32> pairedRows;
    Workspace workspace;
    // The batch that PrepareRows took: the input (borrowed), and its pairs in workspace.pairs, or null
    // where the row-major kernel takes the input as it is; lastBlock, in workspace.rows, holds the
    // results of a partial last block of 16 vectors.
    struct PreparedBatch {
        const word16* in = nullptr;
        std::size_t group = 0;
        std::size_t count = 0;
        const word32* pairs = nullptr;
        std::size_t stride = 0;
        word16* lastBlock = nullptr;
    } prepared;
};

// InverseVandermondeRows as a FieldMatrix of `rows` x n. Requires FieldMatrix::Fits(rows, n). With a
// pool (borrowed), a large matrix has its columns worked out and its rows set on the pool's threads:
// the elements are the same.
std::unique_ptr<FieldMatrix> InverseVandermonde(const word16* x, int n, int rows, KernelChoice kernel,
                                                WorkerPool* workers = nullptr);

}  // namespace parcelon
