// SPDX-License-Identifier: MIT
// PutAll, TakeInto and TakeAll: buffers longer than one 16-bit call arrive whole, in order, in calls
// of at most 65535 bytes.
#include "parcelon/stream/StreamSpans.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parcelon/stream/ByteQueue.h"
#include "stream/RecordingSink.h"

namespace parcelon {
namespace {

// Bytes that differ from their neighbours and do not repeat with a period of 65536.
std::vector<byte> Pattern(std::size_t n) {
    std::vector<byte> v(n);
    // The product moves on by 131 / 8, so neighbours differ by 16 or 17. The i / 65536 term shifts
    // later stretches: byte 1 is 131 >> 3 = 16, while byte 65537 has 138 >> 3 = 17 in its low
    // bits. Without it, a stretch delivered twice or swapped at a 65536 border would look right.
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<byte>((i * 131 + i / 65536 * 7) >> 3);
    return v;
}

TEST(StreamSpans, PutAllCutsIntoTheLargestCalls) {
    // The lengths sit around the 16-bit limit: 65536 would become 0 in a word16, so it must split
    // into 65535 + 1. 200000 is 3 * 65535 + 3395. An empty buffer makes no call at all.
    const struct {
        std::size_t length;
        std::vector<std::string> calls;
    } cases[] = {
        {0, {}},
        {1, {"PutBytes 1"}},
        {65535, {"PutBytes 65535"}},
        {65536, {"PutBytes 65535", "PutBytes 1"}},
        {200000, {"PutBytes 65535", "PutBytes 65535", "PutBytes 65535", "PutBytes 3395"}},
    };
    for (const auto& c : cases) {
        testutil::SinkLog log;
        testutil::RecordingSink sink(log);
        const std::vector<byte> data = Pattern(c.length);
        PutAll(sink, data);
        EXPECT_EQ(log.calls, c.calls) << c.length;
        EXPECT_EQ(log.bytes, data) << c.length;
    }
}

TEST(StreamSpans, TextGoesInAsItsBytes) {
    testutil::SinkLog log;
    testutil::RecordingSink sink(log);
    const std::string text(70000, 'x');
    PutAll(sink, std::string_view(text));
    EXPECT_EQ(log.Text(), text);
    // 70000 = 65535 + 4465, so exactly one call has the full size.
    EXPECT_EQ(log.Count("PutBytes 65535"), 1);
}

TEST(StreamSpans, LargeBufferPassesThroughAQueue) {
    ByteQueue queue;
    const std::vector<byte> data = Pattern(300000);
    PutAll(queue, data);
    // 300000 does not fit in 16 bits, so the pending count has to be wider than the length of a
    // single call.
    ASSERT_EQ(queue.PendingCount(), data.size());
    EXPECT_EQ(TakeAll(queue), data);
    EXPECT_EQ(queue.PendingCount(), 0u);
    EXPECT_TRUE(TakeAll(queue).empty());
}

TEST(StreamSpans, TakeIntoStopsAtTheRoomOrTheEnd) {
    ByteQueue queue;
    const std::vector<byte> data = Pattern(150000);
    PutAll(queue, data);
    // Both buffers have room for 100000 of the 150000 bytes: the first take stops because the
    // buffer is full, the second because the queue runs out after 50000.
    std::vector<byte> first(100000), rest(100000);
    EXPECT_EQ(TakeInto(queue, first), 100000u);
    EXPECT_EQ(TakeInto(queue, rest), 50000u);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), data.begin()));
    // Only the first 50000 bytes of rest were delivered; the remainder is not compared.
    EXPECT_TRUE(std::equal(rest.begin(), rest.begin() + 50000, data.begin() + 100000));
}

TEST(StreamSpans, TakeAllTextGivesTheCharacters) {
    ByteQueue queue;
    // 66000 characters need more than one 16-bit take, so the pieces must be joined in order.
    const std::string text(66000, 'q');
    PutAll(queue, std::string_view(text));
    EXPECT_EQ(TakeAllText(queue), text);
}

}  // namespace
}  // namespace parcelon
