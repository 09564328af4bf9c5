// SPDX-License-Identifier: MIT
// RowBatchDecoder: decodes many rows taken at one set of positions at once, checking them against
// the parity-check matrix of the code punctured to those positions before any error decoding.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "parcelon/share/Field.h"
#include "parcelon/share/RowDecoder.h"

namespace parcelon {

// For rows whose values were taken at one fixed set of positions, the results RowDecoder::Decode
// gives row by row, found by batches: the values at the positions past the first `needed` are
// predicted from the first `needed` by one matrix product, the syndrome of the row is the
// difference, and the rows whose syndrome is zero are interpolated by a second product. Only the
// rows with a nonzero syndrome are decoded, by their syndromes (Berlekamp-Massey), and those with a
// value above 65520 by the RowDecoder.
class RowBatchDecoder {
public:
    // The same rules as RowDecoder's constructor; the kernel only changes the speed.
    RowBatchDecoder(int needed, const word16* positions, int count, KernelChoice kernel = DefaultKernel());
    ~RowBatchDecoder();
    RowBatchDecoder(const RowBatchDecoder&) = delete;
    RowBatchDecoder& operator=(const RowBatchDecoder&) = delete;

    // values[i * stride + g]: value i of row g, taken at Rows().Position(i), for g below rows <=
    // stride. coefficients[g * Needed() + r] receives what RowDecoder::Decode writes for row g, and
    // results[g] what it returns.
    void Decode(const word16* values, std::size_t stride, std::size_t rows, word16* coefficients,
                RowDecoder::Result* results);

    // The row-by-row decoder for the same positions, made on first use: the rows with a value above
    // 65520 go through it, and every row when the positions are too few or too many for the batch.
    const RowDecoder& Rows();
    int Needed() const { return needed; }
    int Count() const { return count; }

private:
    bool Batched() const { return interpolation != nullptr; }
    word32 Position(int index) const { return positions[static_cast<std::size_t>(index)]; }
    void CorrectOne(const word16* values, std::size_t stride, std::size_t g, word16* coefficients,
                    RowDecoder::Result& result);
    bool LocateErrors(int length);
    bool ErrorSizes(int length);
    void DecodeOne(const word16* values, std::size_t stride, std::size_t g, word16* coefficients,
                   RowDecoder::Result& result);

    int needed;
    int count;
    std::unique_ptr<RowDecoder> decoder;
    // needed x needed: the inverse Vandermonde matrix of the first `needed` positions.
    std::unique_ptr<FieldMatrix> interpolation;
    // (count - needed) x needed: prediction[j][i] = L_i(x_(needed + j)), the Lagrange basis
    // polynomial that is 1 at the first position i and 0 at the other first positions, at the later
    // position j; null when count <= needed.
    std::unique_ptr<FieldMatrix> prediction;
    std::vector<word16> positions;
    std::vector<word32> dualWeights;  // v_j = 1 / prod over i != j of (x_j - x_i)
    // Scratch of the batch and of the rows that fail the check.
    std::vector<word16> predicted, row;
    std::vector<word32> syndromes, locator, spare, previous, reversed, system, sizes;
    std::vector<int> located;  // the wrong positions found, ascending
    std::vector<char> doubtful;  // per row: a value above 65520 or a nonzero syndrome
};

}  // namespace parcelon
