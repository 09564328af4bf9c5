// ShareJoin and ParcelonJoin: header checks, row interpolation and symbol decoding.
#include "share/ShareJoin.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "share/Polynomial.h"
#include "share/SecShare.h"
#include "share/ShareFork.h"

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

int CheckedInputCount(int n) {
    // Runs in the initializer list, so the count is tested before the base and positions are built
    // with it. NotifyInput reads queue 0 and so needs at least one input.
    Check(n > 0, "n>0", "SECSHARE", 265);
    return n;
}

}  // namespace

ShareJoin::ShareJoin(int n, BufferedTransformation* attachment)
    : Join(CheckedInputCount(n), attachment), positions(n) {}

void ShareJoin::NotifyInput(int index, word16) {
    // ReadHeader has already thrown for these pieces; later bytes are dropped so that the queues
    // do not grow.
    if (refused) {
        DropAll(InputQueue(index));
        return;
    }
    // A row waits for the slowest endpoint.
    word32 available = InputQueue(0).PendingCount();
    for (int i = 1; i < InputCount() && available != 0; ++i) available = std::min(available, InputQueue(i).PendingCount());
    // The header is four bytes from each input. If the queues hold 10, 6 and 7 bytes, available is
    // 6: the header takes 4 and one row of words takes the last 2.
    if (available >= 4 && !headerRead) {
        ReadHeader();
        available -= 4;
    }
    // Until the header is read, 2 or 3 waiting bytes belong to it and must not be taken as values.
    // An odd byte stays queued for the next call.
    if (available >= 2 && headerRead) ProcessInput(available);
}

void ShareJoin::ReadHeader() {
    SecBlock<word16> thresholds(InputCount());
    for (int i = 0; i < InputCount(); ++i) {
        InputQueue(i).TakeWord(thresholds[i], true);
        InputQueue(i).TakeWord(positions[i], true);
    }
    // Any input would do here, as CheckHeaders refuses pieces whose thresholds differ. headerRead
    // is set before that check, so a refused header is not read a second time.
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

    // Equal positions would give the interpolation two points at the same x. Positions 3, 1, 3
    // sort to (1, 1), (3, 0), (3, 2), so the message names inputs 0 and 2.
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
        // All n values are used even when fewer would do: further points of the same polynomial
        // leave its value at 0 unchanged.
        OutputSymbol(InterpolateAt(0, positions.data(), values.data(), n));  // the constant term is the symbol
    }
}

void ShareJoin::OutputSymbol(word16 symbol) {
    // Drops the zeros with which ParcelonFork::EndInput fills its last group.
    if (finished) return;
    if (symbol == ShareFork::ESCAPE_SYMBOL) {
        // Kept in a member because the symbol that settles its meaning may come in a later row or
        // call; a 15 then gives the word 65535.
        escapePending = true;
        return;
    }
    if (escapePending) {
        if (symbol == ShareFork::EVEN_END_SYMBOL) {
            finished = true;
            return;
        }
        if (symbol >= ShareFork::ODD_END_SYMBOL) {
            attachment->PutByte(static_cast<byte>(symbol));  // the odd last byte is the low eight bits
            finished = true;
            return;
        }
        symbol = static_cast<word16>(symbol + ShareFork::ESCAPE_SYMBOL);  // 0..15 stand for 65520..65535
        escapePending = false;
    }
    attachment->PutWord(symbol, true);
}

void ParcelonJoin::ProcessInput(word32 available) {
    const int n = InputCount();
    SecBlock<word16> values(n);
    for (; available >= 2; available -= 2) {
        for (int i = 0; i < n; ++i) InputQueue(i).TakeWord(values[i], true);
        // One row gives back a whole group. With a threshold of 2 and three inputs, the values 8,
        // 11, 14 at positions 1, 2, 3 give 5 + 3x: the coefficients 5 and 3 are output in that
        // order, and the third, 0, is not read.
        const Polynomial group(Positions(), values.data(), n);
        // threshold <= n was checked with the headers, so every coefficient used exists.
        for (int j = 0; j < Threshold(); ++j) OutputSymbol(group.Coefficient(j));
    }
}

}  // namespace parcelon
