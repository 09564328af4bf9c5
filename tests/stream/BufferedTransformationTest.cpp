// SPDX-License-Identifier: MIT
// BufferedTransformation: the shared DrainTo transfer and the word helpers.
#include "parcelon/stream/BufferedTransformation.h"

#include <gtest/gtest.h>

#include <numeric>

#include "parcelon/stream/ByteQueue.h"
#include "stream/RecordingSink.h"

namespace parcelon {
namespace {

using testutil::RecordingSink;
using testutil::SinkLog;
using Calls = std::vector<std::string>;
using Bytes = std::vector<byte>;

// Exercises DrainTo, the word helpers and Discard on a ByteQueue, with a RecordingSink logging the
// calls a target receives. The tests check what a helper returns and also what it leaves behind in
// the queue, since a helper that fails must not use up input. TakeAllBytes empties a queue for
// such comparisons: it trims its buffer to the count TakeBytes returns, so a short delivery shows
// up as a shorter vector.
Bytes TakeAllBytes(ByteQueue& q) {
    Bytes out(q.PendingCount());
    out.resize(q.TakeBytes(out.data(), static_cast<word16>(out.size())));
    return out;
}

TEST(BufferedTransformation, DrainToMovesEverythingIn256ByteBlocksWithoutFinishing) {
    Bytes data(600);
    std::iota(data.begin(), data.end(), byte{0});
    // Nodes of 10 bytes, so the 256-byte calls expected below can only come from the transfer
    // block of DrainTo, not from node borders.
    ByteQueue queue(10);
    queue.PutBytes(data.data(), 600);
    SinkLog log;
    RecordingSink sink(log);
    queue.DrainTo(sink);
    // 600 = 256 + 256 + 88. No "Finish" follows, so the target can still take more input.
    EXPECT_EQ(log.calls, (Calls{"PutBytes 256", "PutBytes 256", "PutBytes 88"}));
    EXPECT_EQ(log.bytes, data);
    EXPECT_EQ(queue.PendingCount(), 0u);
    EXPECT_EQ(queue.NodeCount(), 1u);
}

TEST(BufferedTransformation, DrainToFromNothingMakesNoCall) {
    SinkLog log, sourceLog;
    RecordingSink sink(log), emptySink(sourceLog);
    ByteQueue empty;
    empty.DrainTo(sink);
    emptySink.DrainTo(sink);  // a sink holds no output
    EXPECT_TRUE(log.calls.empty());
}

TEST(BufferedTransformation, PutWordHelpersOrderBytesByFlag) {
    const struct {
        bool longWord, highFirst;
        Bytes bytes;
    } cases[] = {
        {false, true, {0x12, 0x34}},
        {false, false, {0x34, 0x12}},
        {true, true, {0x12, 0x34, 0x56, 0x78}},
        {true, false, {0x78, 0x56, 0x34, 0x12}},
    };
    for (const auto& c : cases) {
        ByteQueue q;
        if (c.longWord)
            q.PutLongWord(0x12345678, c.highFirst);
        else
            q.PutWord(0x1234, c.highFirst);
        EXPECT_EQ(TakeAllBytes(q), c.bytes) << c.longWord << c.highFirst;
    }
}

TEST(BufferedTransformation, TakeWordHelpersAssembleByFlag) {
    ByteQueue q;
    // The temporary vector is gone after this statement, so the takes below depend on the queue
    // holding its own copy. The same pair is stored twice, once for each byte order.
    q.PutBytes(Bytes{0xAB, 0xCD, 0xAB, 0xCD}.data(), 4);
    word16 w = 0;
    EXPECT_EQ(q.TakeWord(w, true), 2);
    EXPECT_EQ(w, 0xABCD);
    EXPECT_EQ(q.TakeWord(w, false), 2);
    EXPECT_EQ(w, 0xCDAB);

    const Bytes longBytes{0x80, 0x00, 0x00, 0x01};
    word32 v = 0;
    q.PutBytes(longBytes.data(), 4);
    EXPECT_EQ(q.TakeLongWord(v, true), 4);
    EXPECT_EQ(v, 0x80000001u);
    q.PutBytes(longBytes.data(), 4);
    EXPECT_EQ(q.TakeLongWord(v, false), 4);
    EXPECT_EQ(v, 0x01000080u);
}

TEST(BufferedTransformation, TakeWordHelpersLeaveAShortStreamAlone) {
    ByteQueue q;
    q.PutBytes(Bytes{1, 2, 3}.data(), 3);
    // The 7 is a mark: a failed take must return 0, leave the variable alone and keep all 3 bytes
    // queued.
    word32 v = 7;
    EXPECT_EQ(q.TakeLongWord(v, true), 0);
    EXPECT_EQ(v, 7u);
    EXPECT_EQ(q.PendingCount(), 3u);
    // Leaves one byte, again one too few for the 2 that TakeWord needs.
    q.Discard(2);
    word16 w = 7;
    EXPECT_EQ(q.TakeWord(w, true), 0);
    EXPECT_EQ(w, 7);
    EXPECT_EQ(TakeAllBytes(q), Bytes{3});
}

TEST(BufferedTransformation, DiscardStopsWhenNothingIsLeft) {
    ByteQueue q;
    q.PutBytes(Bytes{1, 2, 3}.data(), 3);
    EXPECT_EQ(q.Discard(0), 0);
    EXPECT_EQ(q.PendingCount(), 3u);
    EXPECT_EQ(q.Discard(5), 3);
    EXPECT_EQ(q.PendingCount(), 0u);
}

}  // namespace
}  // namespace parcelon
