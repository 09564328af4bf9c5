// SPDX-License-Identifier: MIT
// ShareJoin and ParcelonJoin: header checks, row interpolation and symbol decoding.
#include "parcelon/share/ShareJoin.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "parcelon/kernels/KernelTable.h"
#include "parcelon/share/FieldMatrix.h"
#include "parcelon/share/Polynomial.h"
#include "parcelon/share/SecShare.h"
#include "parcelon/share/ShareFork.h"
#include "parcelon/share/Workers.h"

namespace parcelon {
namespace {

// Position differences must be exact as signed 16-bit numbers.
constexpr word16 LARGEST_POSITION = 32767;

// Takes and forgets everything the queue holds.
void DropAll(ByteQueue& queue) {
    SecBlock<byte> scratch(256);
    while (queue.TakeBytes(scratch.data(), 256) != 0) {
    }
}

}  // namespace

ShareJoin::ShareJoin(int n, BufferedTransformation* attachment)
    : Join(n, attachment), positions(static_cast<std::size_t>(n)), received(static_cast<std::size_t>(n), 0), atLeast(n) {}

void ShareJoin::NotifyInput(int index, word16 length) {
    const std::uint64_t before = received[static_cast<std::size_t>(index)];
    received[static_cast<std::size_t>(index)] += length;
    if (lengthCheck && !refused && endedLength && received[static_cast<std::size_t>(index)] > *endedLength) RefuseLengths(index);
    if (refused) {
        DropAll(InputQueue(index));
        return;
    }
    // A row waits for the slowest endpoint: more rows can be whole only once every endpoint that
    // had received the least has received more, which inputs fed in turn reach once a round.
    if (length == 0 || before != least || --atLeast != 0) return;
    FindLeast();
    word32 available = InputQueue(0).PendingCount();
    for (int i = 1; i < InputCount() && available != 0; ++i) available = std::min(available, InputQueue(i).PendingCount());
    if (available >= 4 && !headerRead) {
        ReadHeader();
        available -= 4;
    }
    if (available >= 2 && headerRead) ProcessInput(available);
}

// Every endpoint's queue has had as many bytes taken as the others' (headers and rows are taken
// from all at once), so the endpoints that received the least also hold the least.
void ShareJoin::FindLeast() {
    least = *std::min_element(received.begin(), received.end());
    atLeast = static_cast<int>(std::count(received.begin(), received.end(), least));
}

void ShareJoin::NotifyInputEnd(int index) {
    const std::uint64_t length = received[static_cast<std::size_t>(index)];
    if (lengthCheck && !refused) {
        if (!endedLength) endedLength = length;
        // Every piece of one stream is as long as the others: an ended piece shorter than another
        // piece, ended or not, belongs to another stream (or was cut short).
        for (int i = 0; i < InputCount(); ++i)
            if (received[static_cast<std::size_t>(i)] != *endedLength &&
                (received[static_cast<std::size_t>(i)] > *endedLength || i == index))
                RefuseLengths(i);
    }
    Join::NotifyInputEnd(index);
}

void ShareJoin::RefuseLengths(int index) {
    refused = true;
    for (int i = 0; i < InputCount(); ++i) DropAll(InputQueue(i));
    const int ended = static_cast<int>(std::find(received.begin(), received.end(), *endedLength) - received.begin());
    throw JoinError("the piece at input " + std::to_string(index) + " is " + std::to_string(received[static_cast<std::size_t>(index)]) +
                    " bytes long" + (received[static_cast<std::size_t>(index)] > *endedLength ? " or longer" : "") +
                    ", the piece at input " + std::to_string(ended) + " " + std::to_string(*endedLength) +
                    ": the pieces of one stream are all as long, so these are pieces of different streams or cut short");
}

void ShareJoin::ReadHeader() {
    SecBlock<word16> thresholds(InputCount());
    for (int i = 0; i < InputCount(); ++i) {
        InputQueue(i).TakeWord(thresholds[i], true);
        InputQueue(i).TakeWord(positions[i], true);
    }
    threshold = thresholds[InputCount() - 1];
    headerRead = true;
    try {
        CheckHeaders(thresholds);
    } catch (const JoinError&) {
        refused = true;
        for (int i = 0; i < InputCount(); ++i) DropAll(InputQueue(i));
        throw;
    }
}

void ShareJoin::CheckHeaders(const SecBlock<word16>& thresholds) const {
    const int n = InputCount();
    const SecBlock<word16>& position = positions;
    for (int i = 0; i < n; ++i) {
        if (position[i] == 0)
            throw JoinError("the piece at input " + std::to_string(i) + " has position 0; positions start at 1");
        if (position[i] > LARGEST_POSITION)
            throw JoinError("the piece at input " + std::to_string(i) + " has position " + std::to_string(position[i]) +
                            ", above the largest position " + std::to_string(LARGEST_POSITION));
    }

    std::vector<std::pair<word16, int>> byPosition;  // (position, input), sorted so repeats are neighbours
    byPosition.reserve(n);
    for (int i = 0; i < n; ++i) byPosition.emplace_back(position[i], i);
    std::sort(byPosition.begin(), byPosition.end());
    for (int k = 1; k < n; ++k)
        if (byPosition[k].first == byPosition[k - 1].first)
            throw JoinError("the pieces at inputs " + std::to_string(byPosition[k - 1].second) + " and " +
                            std::to_string(byPosition[k].second) + " have the same position " +
                            std::to_string(byPosition[k].first));

    for (int i = 1; i < n; ++i)
        if (thresholds[i] != thresholds[0])
            throw JoinError("the piece at position " + std::to_string(position[i]) + " needs " +
                            std::to_string(thresholds[i]) + " pieces, the piece at position " +
                            std::to_string(position[0]) + " needs " + std::to_string(thresholds[0]));
    if (threshold == 0) throw JoinError("the pieces give a threshold of 0; at least 1 piece must be needed");
    if (threshold > n)
        throw JoinError(std::to_string(n) + (n == 1 ? " piece" : " pieces") + " given, " + std::to_string(threshold) +
                        " needed");
}

void ShareJoin::ProcessInput(word32 available) {
    const int n = InputCount();
    SecBlock<word16> values(n);
    for (; available >= 2; available -= 2) {
        for (int i = 0; i < n; ++i) InputQueue(i).TakeWord(values[i], true);
        OutputSymbol(InterpolateAt(0, positions.data(), values.data(), n));  // the constant term is the symbol
    }
}

void ShareJoin::OutputSymbol(word16 symbol) { decoder.Put(symbol, *attachment); }

void ShareJoin::OutputSymbols(const word16* symbols, std::size_t count, KernelChoice kernel) {
    decoder.Put(symbols, count, *attachment, kernel);
}

void ParcelonJoin::ProcessInput(word32 available) {
    if (!inverseBuilt) {
        inverseBuilt = true;
        if (FieldMatrix::Fits(Threshold(), InputCount())) {
            inverse = InverseVandermonde(Positions(), InputCount(), Threshold(), kernel, pool);
            const std::size_t n = static_cast<std::size_t>(InputCount()), m = Threshold();
            batchRows = std::clamp<std::size_t>(BATCH_WORDS / n, 1, LONGEST_BATCH);
            if (n == 2 && m == 2) batchBytes = std::make_unique<SecBlock<byte>>(4 * batchRows);  // both byte columns
            batchValues = std::make_unique<SecBlock<word16>>(batchRows * n);
            batchSymbols = std::make_unique<SecBlock<word16>>(batchRows * m);
        }
    }
    if (!inverse) {
        ProcessRowsOneByOne(available);
        return;
    }
    for (std::size_t rows = available / 2; rows != 0;) {
        const std::size_t batch = std::min(rows, batchRows);
        ProcessRowBatch(batch);
        rows -= batch;
    }
}

void ParcelonJoin::ProcessRowBatch(std::size_t rows) {
    const std::size_t n = static_cast<std::size_t>(InputCount()), m = Threshold();
    if (n == 2 && m == 2) {
        ProcessTwoColumnBatch(rows);
        return;
    }
    // The batch buffers hold batchRows rows, so the plain pointers below stay inside them.
    word16* const symbols = batchSymbols->data();
    word16* const v = batchValues->data();
    const bool anyOutside = TakeColumns(rows, v);
    inverse->Apply(v, {1, rows}, rows, symbols, {m, 1}, pool && inverse->WorthSplitting(rows) ? pool : nullptr);
    if (anyOutside) RebuildRowsOutsideTheField(Positions(), InputCount(), Threshold(), rows, v, symbols);
    OutputSymbols(symbols, rows * m, kernel);
}

// Endpoint i's words become column i of the batch, v[i * rows + r]: its bytes are taken into the
// column's own storage and turned into words in place (word k takes the place of bytes 2k and
// 2k + 1). On the calling thread: on other cores the queues' bytes, fresh in this core's cache,
// came slower than here. Returns whether any word is above 65520.
bool ParcelonJoin::TakeColumns(std::size_t rows, word16* v) {
    const KernelTable& table = Kernels(kernel);
    bool outside = false;
    for (int i = 0; i < InputCount(); ++i) {
        word16* const column = v + static_cast<std::size_t>(i) * rows;
        byte* const bytes = reinterpret_cast<byte*>(column);
        InputQueue(i).TakeBytes(bytes, static_cast<word16>(2 * rows));
        outside |= table.wordsFromHighFirst(bytes, rows, column);
    }
    return outside;
}

void RebuildRowsOutsideTheField(const word16* positions, int n, int m, std::size_t rows, const word16* columns,
                                word16* symbols) {
    const std::size_t count = static_cast<std::size_t>(n), threshold = static_cast<std::size_t>(m);
    SecBlock<word16> rowValues(count);
    for (std::size_t r = 0; r < rows; ++r) {
        bool outside = false;
        for (std::size_t i = 0; i < count; ++i) {
            rowValues[i] = columns[i * rows + r];
            outside |= rowValues[i] >= PRIME;
        }
        if (!outside) continue;
        const Polynomial group(positions, rowValues.data(), n);
        for (std::size_t j = 0; j < threshold; ++j) symbols[r * threshold + j] = group.Coefficient(static_cast<int>(j));
    }
}

// Two pieces, two symbols a row: both columns' bytes go through the matrix in one pass.
void ParcelonJoin::ProcessTwoColumnBatch(std::size_t rows) {
    byte* const first = batchBytes->data();
    byte* const second = first + 2 * batchRows;
    word16* const symbols = batchSymbols->data();
    InputQueue(0).TakeBytes(first, static_cast<word16>(2 * rows));
    InputQueue(1).TakeBytes(second, static_cast<word16>(2 * rows));
    if (inverse->ApplyTwoByTwoHighFirst(first, second, rows, symbols)) {
        for (std::size_t r = 0; r < rows; ++r) {
            const word16 values[2] = {static_cast<word16>(first[2 * r] << 8 | first[2 * r + 1]),
                                      static_cast<word16>(second[2 * r] << 8 | second[2 * r + 1])};
            if (values[0] < PRIME && values[1] < PRIME) continue;
            const Polynomial group(Positions(), values, 2);
            symbols[2 * r] = group.Coefficient(0);
            symbols[2 * r + 1] = group.Coefficient(1);
        }
    }
    OutputSymbols(symbols, 2 * rows, kernel);
}

void ParcelonJoin::ProcessRowsOneByOne(word32 available) {
    const int n = InputCount();
    SecBlock<word16> values(n);
    for (; available >= 2; available -= 2) {
        for (int i = 0; i < n; ++i) InputQueue(i).TakeWord(values[i], true);
        const Polynomial group(Positions(), values.data(), n);
        // threshold <= n was checked with the headers, so every coefficient used exists.
        for (int j = 0; j < Threshold(); ++j) OutputSymbol(group.Coefficient(j));
    }
}

ParcelonJoin::ParcelonJoin(int n, BufferedTransformation* attachment, KernelChoice kernel, ThreadOptions threads)
    : ShareJoin(n, attachment), kernel(kernel), pool(threads.pool && threads.pool->Threads() > 1 ? threads.pool : nullptr) {}

ParcelonJoin::~ParcelonJoin() = default;

}  // namespace parcelon
