// SPDX-License-Identifier: MIT
// FieldMatrix: its elements paired for the kernels, the layout of its batches, and the tiling of
// its products over a worker pool.
#include "parcelon/share/FieldMatrix.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "parcelon/kernels/KernelTable.h"
#include "parcelon/share/ParallelThresholds.h"
#include "parcelon/share/Workers.h"

namespace parcelon {
namespace {

// When a product or its pairing is split, and into how many parts (ParallelThresholds.h).
constexpr std::size_t MIN_SHARE = parallel::MATRIX_SHARE;
constexpr std::size_t MIN_SPLIT = parallel::MATRIX_SPLIT;
constexpr std::size_t PARTS_PER_WORKER = parallel::PARTS_PER_THREAD;
constexpr std::size_t PAIRING_SPLIT = parallel::PAIRING_SPLIT;
constexpr std::size_t PAIRING_SHARE = parallel::PAIRING_SHARE;
// The rows of a tile of ApplyPreparedRows: an even number, as the kernels take rows two at a time;
// at 666 columns their paired elements take 85 KB of a core's cache. Its least blocks of 16
// vectors, and the most tiles of one run.
constexpr int TILE_ROWS = 64;
constexpr std::size_t TILE_BLOCKS = 4;
constexpr std::size_t MAX_TILES = 65535;

}  // namespace

bool FieldMatrix::ApplyTwoByTwoHighFirst(const byte* first, const byte* second, std::size_t count, word16* out) const {
    return table->twoByTwoHighFirst(first, second, count, pairedRows[0], pairedRows[1], out);
}

namespace {

int CheckedRows(int rows, int columns) {
    if (!FieldMatrix::Fits(rows, columns))
        throw std::invalid_argument("FieldMatrix: " + std::to_string(rows) + " rows by " + std::to_string(columns) +
                                    " columns; it takes 1 to " + std::to_string(MAX_MATRIX_COLUMNS) +
                                    " columns and at most " + std::to_string(MAX_MATRIX_ELEMENTS) + " elements");
    return rows;
}

}  // namespace

FieldMatrix::FieldMatrix(int rows, int columns, KernelChoice kernel)
    : rows(CheckedRows(rows, columns)),
      columns(columns),
      kernel(kernel),
      table(&Kernels(kernel)),
      elements(static_cast<std::size_t>(rows) * columns),
      pairedRows(static_cast<std::size_t>(rows) * PairCount()) {
    std::fill_n(elements.data(), elements.Size(), word16{0});
    std::fill_n(pairedRows.data(), pairedRows.Size(), word32{0});
}

FieldMatrix::~FieldMatrix() = default;

bool FieldMatrix::Fits(int rows, int columns) {
    return rows >= 1 && columns >= 1 && columns <= MAX_MATRIX_COLUMNS &&
           static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns) <= MAX_MATRIX_ELEMENTS;
}

void FieldMatrix::CheckElement(int row, int column, const char* call) const {
    if (row < 0 || row >= rows || column < 0 || column >= columns)
        throw std::out_of_range(std::string(call) + ": element (" + std::to_string(row) + ", " + std::to_string(column) +
                                ") is outside the matrix of " + std::to_string(rows) + " rows by " +
                                std::to_string(columns) + " columns");
}

void FieldMatrix::Set(int row, int column, word16 value) {
    CheckElement(row, column, "FieldMatrix::Set");
    elements[static_cast<std::size_t>(row) * columns + column] = value;
    word32& pair = pairedRows[static_cast<std::size_t>(row) * PairCount() + column / 2];
    const word32 half = static_cast<word16>(kernels::Balanced(value));
    pair = column % 2 == 0 ? (pair & 0xFFFF0000u) | half : (pair & 0xFFFFu) | half << 16;
}

void FieldMatrix::SetRow(int row, std::span<const word32> values) {
    CheckElement(row, 0, "FieldMatrix::SetRow");
    if (values.size() != static_cast<std::size_t>(columns))
        throw std::invalid_argument("FieldMatrix::SetRow: " + std::to_string(values.size()) + " values for a row of " +
                                    std::to_string(columns) + " columns");
    word16* const to = elements.data() + static_cast<std::size_t>(row) * columns;
    word32* const pairs = pairedRows.data() + static_cast<std::size_t>(row) * PairCount();
    for (int c = 0; c < columns; ++c) to[c] = static_cast<word16>(values[static_cast<std::size_t>(c)]);
    // An odd last column is paired with a zero, as Set leaves it.
    for (int p = 0; p < PairCount(); ++p) {
        const word32 low = static_cast<word16>(kernels::Balanced(to[2 * p]));
        const word32 high = 2 * p + 1 < columns ? static_cast<word16>(kernels::Balanced(to[2 * p + 1])) : 0;
        pairs[p] = high << 16 | low;
    }
}

word16 FieldMatrix::Get(int row, int column) const {
    CheckElement(row, column, "FieldMatrix::Get");
    return elements[static_cast<std::size_t>(row) * columns + column];
}

template <typename T>
T* FieldMatrix::Scratch(std::unique_ptr<SecBlock<T>>& block, std::size_t size) {
    if (!block || block->Size() < size) block = std::make_unique<SecBlock<T>>(size);
    return block->data();
}

// The parts that pairing a batch of count vectors is split into: 1 without a pool or below
// PAIRING_SPLIT elements, else ranges of whole blocks of PAIRING_SHARE elements or more.
int FieldMatrix::PairingParts(std::size_t count, const WorkerPool* workers) const {
    const std::size_t work = static_cast<std::size_t>(columns) * count, blocks = (count + 15) / 16;
    if (!workers || work < PAIRING_SPLIT) return 1;
    return static_cast<int>(
        std::min<std::size_t>({PARTS_PER_WORKER * static_cast<std::size_t>(workers->Size()), work / PAIRING_SHARE, blocks}));
}

// The inputs as balanced pairs, pairs[p * stride + g], with zeros from count up to the next multiple
// of 16 and in the spare block after it. With a pool, a batch of PAIRING_SPLIT elements or more is
// paired in ranges of whole blocks of vectors on the workers: every range writes its own columns of
// the pair rows.
const word32* FieldMatrix::PairInputs(const word16* in, MatrixLayout inLayout, std::size_t count, std::size_t stride,
                                      WorkerPool* workers) {
    word32* const pairs = Scratch(workspace.pairs, static_cast<std::size_t>(PairCount()) * stride);
    const std::size_t blocks = (count + 15) / 16;
    const int parts = PairingParts(count, workers);
    if (parts <= 1) {
        PairInputRange(in, inLayout, 0, count, pairs, stride, stride);
        return pairs;
    }
    workers->Run(parts, [&](int part) {
        const std::size_t first = 16 * (blocks * static_cast<std::size_t>(part) / static_cast<std::size_t>(parts));
        const std::size_t last = std::min(count, 16 * (blocks * static_cast<std::size_t>(part + 1) / static_cast<std::size_t>(parts)));
        if (first < last) PairInputRange(in, inLayout, first, last, pairs, stride, last);
    });
    for (int p = 0; p < PairCount(); ++p) {
        word32* to = pairs + static_cast<std::size_t>(p) * stride;
        std::fill(to + count, to + stride, word32{0});
    }
    return pairs;
}

// Inputs first..last - 1 (first a multiple of 16) as balanced pairs into pairs[p * stride + g], and
// zeros from last up to padTo. Vectors side by side with an even number of elements go whole through
// the table's pairSideBySide, vectors as columns in whole blocks of 16 through its pairColumns; any
// other layout, and the last vectors, pair by pair here.
void FieldMatrix::PairInputRange(const word16* in, MatrixLayout inLayout, std::size_t first, std::size_t last,
                                 word32* pairs, std::size_t stride, std::size_t padTo) const {
    const int pairCount = PairCount();
    const std::size_t count = last - first;
    const word16* const from = in + first * inLayout.group;
    word32* const into = pairs + first;
    std::size_t done = 0;
    if (inLayout.element == 1 && columns % 2 == 0) {
        table->pairSideBySide(from, inLayout.group, pairCount, count, into, stride);
        done = count;
    } else if (inLayout.group == 1) {
        done = count / 16 * 16;
        table->pairColumns(from, inLayout.element, columns, done, into, stride);
    }
    for (int p = 0; p < pairCount; ++p) {
        word32* to = into + static_cast<std::size_t>(p) * stride;
        const word16* low = from + static_cast<std::size_t>(2 * p) * inLayout.element;
        for (std::size_t g = done; g < count; ++g) {
            const word16 high = 2 * p + 1 < columns ? low[g * inLayout.group + inLayout.element] : word16{0};
            to[g] = kernels::BalancedPair(low[g * inLayout.group], high);
        }
        std::fill(pairs + static_cast<std::size_t>(p) * stride + last, pairs + static_cast<std::size_t>(p) * stride + padTo,
                  word32{0});
    }
}

bool FieldMatrix::WorthSplitting(std::size_t count) const {
    return rows >= 2 && static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns) * count >= MIN_SPLIT;
}

void FieldMatrix::SplitRows(std::size_t count, WorkerPool* workers, const std::function<void(int, int)>& products) const {
    if (!workers || !WorthSplitting(count)) {
        products(0, rows);
        return;
    }
    // Ranges of whole row pairs, as the kernels take rows two at a time.
    const std::size_t work = static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns) * count;
    const int pairs = (rows + 1) / 2;
    const int parts = static_cast<int>(std::min<std::size_t>({PARTS_PER_WORKER * static_cast<std::size_t>(workers->Size()), work / MIN_SHARE,
                                                              static_cast<std::size_t>(pairs)}));
    workers->Run(parts, [&](int part) {
        const int first = 2 * static_cast<int>(static_cast<long long>(pairs) * part / parts);
        const int last = std::min(rows, 2 * static_cast<int>(static_cast<long long>(pairs) * (part + 1) / parts));
        if (first < last) products(first, last);
    });
}

void FieldMatrix::PrepareRows(const word16* in, MatrixLayout inLayout, std::size_t count, WorkerPool* workers) {
    prepared = {in, inLayout.group, count, nullptr, 0, nullptr};
    // Vectors side by side go straight from the row-major matrix, when the table has that kernel.
    if (count == 0 || (inLayout.element == 1 && table->sideBySideRowProducts)) return;
    // Block after block of 16 vectors, each block's pairs together: pair p of vector 16 b + g at
    // pairs[(b * pairCount + p) * 16 + g]. Laid out row after row over a large batch, a block's
    // pairs lay a row apart, on as many pages as it has pairs (333 at 666 columns), and every pair
    // the products read missed the address cache.
    const std::size_t blocks = (count + 15) / 16, blockUnits = 16 * static_cast<std::size_t>(PairCount());
    prepared.stride = 16;
    word32* const pairs = Scratch(workspace.pairs, blockUnits * blocks);
    const auto pairBlocks = [&](std::size_t first, std::size_t last) {
        for (std::size_t b = first; b < last; ++b) {
            // The range's vectors start at pairs + 16 b; a block's place starts there minus 16 b.
            word32* const rowsOfBlock = pairs + b * blockUnits - 16 * b;
            PairInputRange(in, inLayout, 16 * b, std::min(count, 16 * b + 16), rowsOfBlock, 16, 16 * b + 16);
        }
    };
    const int parts = PairingParts(count, workers);
    if (parts <= 1) {
        pairBlocks(0, blocks);
    } else {
        workers->Run(parts, [&](int part) {
            pairBlocks(blocks * static_cast<std::size_t>(part) / static_cast<std::size_t>(parts),
                       blocks * static_cast<std::size_t>(part + 1) / static_cast<std::size_t>(parts));
        });
    }
    prepared.pairs = pairs;
    if (count % 16 != 0) prepared.lastBlock = Scratch(workspace.rows, static_cast<std::size_t>(rows) * 16);
}

void FieldMatrix::ApplyRows(int first, int last, word16* out, std::size_t rowStride) const {
    ApplyTile(first, last, 0, (prepared.count + 15) / 16, out, rowStride);
}

void FieldMatrix::ApplyTile(int first, int last, std::size_t firstBlock, std::size_t lastBlock, word16* out,
                            std::size_t rowStride) const {
    const std::size_t count = prepared.count;
    if (count == 0 || first >= last || firstBlock >= lastBlock) return;
    word16* const to = out + static_cast<std::size_t>(first) * rowStride;
    if (!prepared.pairs) {
        const std::size_t from = 16 * firstBlock, vectors = std::min(count, 16 * lastBlock) - from;
        table->sideBySideRowProducts(elements.data() + static_cast<std::size_t>(first) * columns, last - first, columns,
                                     prepared.in + from * prepared.group, prepared.group, vectors, to + from, rowStride);
        return;
    }
    // Whole blocks straight into place, one at a time, as every block's pairs lie apart; the last,
    // partial one through the scratch, whose rows belong to the tiles of those rows.
    const int pairCount = PairCount();
    const std::size_t blockUnits = 16 * static_cast<std::size_t>(pairCount);
    const word32* const coefficients = pairedRows.data() + static_cast<std::size_t>(first) * pairCount;
    const std::size_t whole = count / 16, wholeEnd = std::min(whole, lastBlock);
    for (std::size_t b = firstBlock; b < wholeEnd; ++b)
        table->pairedRowProducts(prepared.pairs + b * blockUnits, prepared.stride, pairCount, coefficients, last - first, 1,
                                 to + 16 * b, rowStride);
    if (!prepared.lastBlock || lastBlock <= whole) return;
    word16* const lastRows = prepared.lastBlock + static_cast<std::size_t>(first) * 16;
    table->pairedRowProducts(prepared.pairs + whole * blockUnits, prepared.stride, pairCount, coefficients, last - first, 1,
                             lastRows, 16);
    for (int r = 0; r < last - first; ++r)
        for (std::size_t g = 16 * whole; g < count; ++g)
            to[static_cast<std::size_t>(r) * rowStride + g] = lastRows[static_cast<std::size_t>(r) * 16 + g - 16 * whole];
}

void FieldMatrix::ApplyPreparedRows(word16* out, std::size_t rowStride, WorkerPool* workers) const {
    const std::size_t count = prepared.count;
    if (!workers || !WorthSplitting(count)) {
        ApplyRows(0, rows, out, rowStride);
        return;
    }
    // A tile of TILE_ROWS rows reuses every input line it reads for TILE_ROWS / 2 row pairs and
    // keeps its rows' elements in its core's cache across its blocks; it takes enough blocks for
    // MIN_SHARE multiply-adds, and at least TILE_BLOCKS.
    const std::size_t blocks = (count + 15) / 16;
    const int tileRows = std::min(rows, TILE_ROWS);
    const std::size_t blockWork = static_cast<std::size_t>(tileRows) * static_cast<std::size_t>(columns) * 16;
    std::size_t tileBlocks = std::max(TILE_BLOCKS, (MIN_SHARE + blockWork - 1) / blockWork);
    const std::size_t rowTiles = (static_cast<std::size_t>(rows) + static_cast<std::size_t>(tileRows) - 1) / static_cast<std::size_t>(tileRows);
    while (rowTiles * ((blocks + tileBlocks - 1) / tileBlocks) > MAX_TILES) tileBlocks *= 2;
    const std::size_t blockTiles = (blocks + tileBlocks - 1) / tileBlocks;
    workers->Run(static_cast<int>(rowTiles * blockTiles), [&](int tile) {
        const std::size_t rowTile = static_cast<std::size_t>(tile) / blockTiles, blockTile = static_cast<std::size_t>(tile) % blockTiles;
        const int first = static_cast<int>(rowTile) * tileRows;
        ApplyTile(first, std::min(rows, first + tileRows), blockTile * tileBlocks, std::min(blocks, (blockTile + 1) * tileBlocks), out,
                  rowStride);
    });
}

void FieldMatrix::Apply(const word16* in, MatrixLayout inLayout, std::size_t count, word16* out, MatrixLayout outLayout,
                        WorkerPool* workers) {
    if (count == 0) return;
    if (outLayout.group == 1) {
        PrepareRows(in, inLayout, count, workers);
        ApplyPreparedRows(out, outLayout.element, workers);
        return;
    }
    if (inLayout.element == 1 && table->sideBySideRowProducts) {
        word16* const to = Scratch(workspace.rows, static_cast<std::size_t>(rows) * count);
        SplitRows(count, workers, [&](int first, int last) {
            table->sideBySideRowProducts(elements.data() + static_cast<std::size_t>(first) * columns, last - first, columns,
                                         in, inLayout.group, count, to + static_cast<std::size_t>(first) * count, count);
        });
        PutResults(to, count, count, out, outLayout);
        return;
    }
    const int pairCount = PairCount();
    // One spare block a row keeps rows of a power-of-two length from sharing cache sets.
    const std::size_t blocks = (count + 15) / 16, stride = 16 * blocks + 16;
    if (workers && WorthSplitting(count) && blocks >= 2) {
        ApplyByVectors(in, inLayout, count, out, outLayout, *workers);
        return;
    }
    if (!workers || !WorthSplitting(count)) {
        Apply(in, inLayout, count, out, outLayout, workspace);
        return;
    }
    const word32* const pairs = PairInputs(in, inLayout, count, stride, workers);
    const word32* const coefficients = pairedRows.data();
    word16* const results = Scratch(workspace.rows, static_cast<std::size_t>(rows) * stride);
    SplitRows(count, workers, [&](int first, int last) {
        table->pairedRowProducts(pairs, stride, pairCount, coefficients + static_cast<std::size_t>(first) * pairCount,
                                 last - first, blocks, results + static_cast<std::size_t>(first) * stride, stride);
    });
    PutResults(results, stride, count, out, outLayout);
}

void FieldMatrix::Apply(const word16* in, MatrixLayout inLayout, std::size_t count, word16* out, MatrixLayout outLayout,
                        Workspace& scratch) const {
    if (count == 0) return;
    if (inLayout.element == 1 && table->sideBySideRowProducts) {
        word16* const to = Scratch(scratch.rows, static_cast<std::size_t>(rows) * count);
        table->sideBySideRowProducts(elements.data(), rows, columns, in, inLayout.group, count, to, count);
        PutResults(to, count, count, out, outLayout);
        return;
    }
    // One spare block a row keeps rows of a power-of-two length from sharing cache sets.
    const std::size_t blocks = (count + 15) / 16, stride = 16 * blocks + 16;
    word32* const pairs = Scratch(scratch.pairs, static_cast<std::size_t>(PairCount()) * stride);
    PairInputRange(in, inLayout, 0, count, pairs, stride, stride);
    word16* const results = Scratch(scratch.rows, static_cast<std::size_t>(rows) * stride);
    table->pairedRowProducts(pairs, stride, PairCount(), pairedRows.data(), rows, blocks, results, stride);
    PutResults(results, stride, count, out, outLayout);
}

// Each worker takes a range of whole blocks of 16 vectors through all three steps: pairing its
// inputs, the products of every row with them, and putting its results into place. Only the
// pairing and the results of one range are touched by one worker, so the steps need no wait
// between them, and a range's inputs stay in its core's cache from the first step to the last.
void FieldMatrix::ApplyByVectors(const word16* in, MatrixLayout inLayout, std::size_t count, word16* out,
                                 MatrixLayout outLayout, WorkerPool& workers) {
    const int pairCount = PairCount();
    const std::size_t blocks = (count + 15) / 16, stride = 16 * blocks + 16;
    word32* const pairs = Scratch(workspace.pairs, static_cast<std::size_t>(pairCount) * stride);
    word16* const results = Scratch(workspace.rows, static_cast<std::size_t>(rows) * stride);
    const std::size_t work = static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns) * count;
    const int parts = static_cast<int>(
        std::max<std::size_t>(1, std::min<std::size_t>({PARTS_PER_WORKER * static_cast<std::size_t>(workers.Size()), work / MIN_SHARE, blocks})));
    workers.Run(parts, [&](int part) {
        const std::size_t firstBlock = blocks * static_cast<std::size_t>(part) / static_cast<std::size_t>(parts);
        const std::size_t lastBlock = blocks * static_cast<std::size_t>(part + 1) / static_cast<std::size_t>(parts);
        if (firstBlock == lastBlock) return;
        const std::size_t first = 16 * firstBlock, last = std::min(count, 16 * lastBlock);
        PairInputRange(in, inLayout, first, last, pairs, stride, 16 * lastBlock);
        table->pairedRowProducts(pairs + first, stride, pairCount, pairedRows.data(), rows, lastBlock - firstBlock,
                                 results + first, stride);
        PutResults(results + first, stride, last - first, out + first * outLayout.group, outLayout);
    });
}

// Results row after row (results[r * stride + g]) into the output layout: whole vectors side by
// side through the table's rowsToVectors, any other layout word by word.
void FieldMatrix::PutResults(const word16* results, std::size_t stride, std::size_t count, word16* out,
                             MatrixLayout outLayout) const {
    if (outLayout.element == 1 && outLayout.group == static_cast<std::size_t>(rows)) {
        table->rowsToVectors(results, stride, rows, count, out);
        return;
    }
    for (std::size_t g = 0; g < count; ++g)
        for (int r = 0; r < rows; ++r)
            out[g * outLayout.group + static_cast<std::size_t>(r) * outLayout.element] = results[static_cast<std::size_t>(r) * stride + g];
}

std::unique_ptr<FieldMatrix> InverseVandermonde(const word16* x, int n, int rows, KernelChoice kernel, WorkerPool* workers) {
    std::vector<word32> elements(static_cast<std::size_t>(rows) * n);
    const std::vector<word32> vanishing = VanishingPolynomial(x, n);
    auto inverse = std::make_unique<FieldMatrix>(rows, n, kernel);
    const auto width = static_cast<std::size_t>(n);
    // A small matrix stays on the calling thread, where waking threads would cost more than it.
    WorkerPool* const pool = elements.size() >= parallel::INVERSE_SETUP ? workers : nullptr;
    const std::size_t parts = pool ? std::min<std::size_t>(width, PARTS_PER_WORKER * static_cast<std::size_t>(pool->Size())) : 1;
    ForEachIndex(pool, parts, [&](std::size_t part) {
        InverseVandermondeColumns(x, n, rows, vanishing.data(), static_cast<int>(width * part / parts),
                                  static_cast<int>(width * (part + 1) / parts), elements.data());
    });
    ForEachIndex(pool, static_cast<std::size_t>(rows), [&](std::size_t r) {
        inverse->SetRow(static_cast<int>(r), std::span<const word32>(elements.data() + r * width, width));
    });
    return inverse;
}

}  // namespace parcelon
