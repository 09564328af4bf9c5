// SPDX-License-Identifier: MIT
// RowBatchDecoder: decodes many rows taken at one set of positions at once, checking them against
// the parity-check matrix of the code punctured to those positions before any error decoding, and
// rows in which some of those positions are erased against the same matrices.
#pragma once

#include <cstddef>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "parcelon/share/FieldMatrix.h"
#include "parcelon/share/RowDecoder.h"

namespace parcelon {

class WorkerPool;

// For rows whose values were taken at one fixed set of positions, the results RowDecoder::Decode
// gives row by row, found by batches: the values at the positions past the first `needed` are
// predicted from the first `needed` by one matrix product, the syndrome of the row is the
// difference, and the rows whose syndrome is zero are interpolated by a second product. Only the
// rows with a nonzero syndrome are decoded, by their syndromes (Berlekamp-Massey), and those with a
// value above 65520 by the RowDecoder.
//
// A row may also have some of the positions erased: it is then decoded as a RowDecoder over the
// positions left would decode it, without new matrices. Erased values of the first `needed` are
// solved for from as many syndromes (a small system, set up once per set of erased positions), the
// other syndromes check them, and only the rows that fail go to the error decoder, over the
// positions left.
//
// The decoder owns its matrices, a cache of the erasure sets met lately and the scratch of its
// batches; a pool it is given is borrowed for one call.
class RowBatchDecoder {
public:
    // One set of erased positions and what decoding around it takes (defined in the source).
    // Immutable once made, so threads may share it.
    struct Erasures;

    // Consecutive rows of a batch that have the same erased positions (none when erased is null).
    struct Run {
        std::size_t rows;
        std::shared_ptr<const Erasures> erased;
    };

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

    // As above for the rows of the runs, one after the other: a row of a run with erasures gets what
    // a RowDecoder over the positions not erased gives, its wrong values named by their index among
    // all Count() positions. The values at erased positions are ignored and set to 0. With a pool,
    // the large matrix products and the rows that need the error decoder are shared out among its
    // workers; the results are those of one thread.
    void Decode(word16* values, std::size_t stride, std::span<const Run> runs, word16* coefficients,
                RowDecoder::Result* results, WorkerPool* workers = nullptr);

    // The erasure set of the given indices into the positions (ascending, distinct, below Count()),
    // from a cache of the sets met lately, or made and cached; Make always makes a new one.
    std::shared_ptr<const Erasures> Erase(const std::vector<int>& indices);
    std::shared_ptr<const Erasures> Make(const std::vector<int>& indices) const;

    // The row-by-row decoder for the same positions, made on first use (safely from any thread): the
    // rows with a value above 65520 go through it, and every row when the positions are too few or
    // too many for the batch.
    const RowDecoder& Rows() const;
    int Needed() const { return needed; }
    int Count() const { return count; }

    // Erasure sets kept by Erase.
    static constexpr std::size_t CACHED_ERASURES = 64;

private:
    struct Scratch;
    // The rows that need the error decoder, and where their results go.
    struct Doubtful {
        std::size_t row;
        const Erasures* erased;
    };

    bool Batched() const { return interpolation != nullptr; }
    void DecodeUnbatched(const word16* values, std::size_t stride, std::span<const Run> runs, word16* coefficients,
                         RowDecoder::Result* results);
    void CheckRun(const word16* values, std::size_t stride, std::size_t first, const Run& run, std::size_t rows);
    void CorrectAll(const word16* values, std::size_t stride, std::size_t rows, word16* coefficients,
                    RowDecoder::Result* results, WorkerPool* workers);
    void CorrectOne(const word16* values, std::size_t stride, std::size_t rows, const Doubtful& doubtfulRow,
                    word16* coefficients, RowDecoder::Result& result, Scratch& scratch) const;
    void Complete(const Erasures& erased, const word32* syndromes, word16* out) const;

    int needed;
    int count;
    mutable std::once_flag rowsMade;
    mutable std::unique_ptr<RowDecoder> decoder;
    // needed x needed: the inverse Vandermonde matrix of the first `needed` positions.
    std::unique_ptr<FieldMatrix> interpolation;
    // (count - needed) x needed: prediction[j][i] = L_i(x_(needed + j)), the Lagrange basis
    // polynomial that is 1 at the first position i and 0 at the other first positions, at the later
    // position j; null when count <= needed.
    std::unique_ptr<FieldMatrix> prediction;
    std::vector<word16> positions;
    std::vector<word32> dualWeights;  // v_j = 1 / prod over i != j of (x_j - x_i)
    std::vector<word32> powers;       // powers[j * (count - needed) + r] = x_j^r, the syndromes' terms
    std::vector<int> everyIndex;      // 0 .. count - 1: the positions present in a row without erasures
    // The erasure sets met lately, the most recent first, and where each stands in that list.
    std::list<std::shared_ptr<const Erasures>> recent;
    std::map<std::vector<int>, std::list<std::shared_ptr<const Erasures>>::iterator> cached;
    // Scratch of the batch: the predicted later values, per row whether it needs the error decoder
    // and the rows that do; one scratch of the error decoder per part of the work.
    std::vector<word16> predicted;
    std::vector<char> doubtful;
    std::vector<Doubtful> doubtfulRows;
    std::vector<std::unique_ptr<Scratch>> scratches;
};

}  // namespace parcelon
