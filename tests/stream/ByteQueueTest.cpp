// SPDX-License-Identifier: MIT
// The byte queue's node rules and first-in, first-out order.
#include "parcelon/stream/ByteQueue.h"

#include <gtest/gtest.h>

#include <deque>
#include <numeric>
#include <vector>

namespace parcelon {
namespace {

std::vector<byte> Counting(std::size_t n) {
    std::vector<byte> v(n);
    std::iota(v.begin(), v.end(), byte{0});
    return v;
}

TEST(ByteQueue, NewQueueHoldsNothing) {
    ByteQueue q;
    byte b = 0xAA, buf[4];
    EXPECT_EQ(q.PendingCount(), 0u);
    EXPECT_EQ(q.TakeByte(b), 0);
    EXPECT_EQ(b, 0xAA);
    EXPECT_EQ(q.TakeBytes(buf, 4), 0);
}

TEST(ByteQueue, BlockFillsNodesAndReleasesReadNodes) {
    ByteQueue q(10);
    auto data = Counting(25);
    q.PutBytes(data.data(), 25);
    EXPECT_EQ(q.NodeCount(), 3u);
    EXPECT_EQ(q.PendingCount(), 25u);
    byte out[12];
    ASSERT_EQ(q.TakeBytes(out, 12), 12);
    EXPECT_TRUE(std::equal(out, out + 12, data.begin()));
    EXPECT_EQ(q.NodeCount(), 2u);
    EXPECT_EQ(q.PendingCount(), 13u);
}

TEST(ByteQueue, UsedUpLastNodeIsReplacedByFreshNode) {
    ByteQueue q(10);
    for (int i = 0; i < 30; ++i) {  // alternating put and take never needs a second node
        q.PutByte(static_cast<byte>(i));
        byte b;
        ASSERT_EQ(q.TakeByte(b), 1);
        EXPECT_EQ(b, i);
        EXPECT_EQ(q.NodeCount(), 1u);
    }
    EXPECT_EQ(q.PendingCount(), 0u);
}

TEST(ByteQueue, TakeMoreThanHeldDeliversWhatIsHeld) {
    auto data = Counting(30);
    byte out[100];
    ByteQueue small(10);
    small.PutBytes(data.data(), 30);
    EXPECT_EQ(small.TakeBytes(out, 100), 30);
    EXPECT_EQ(small.NodeCount(), 1u);

    ByteQueue big(256);
    big.PutBytes(data.data(), 30);
    EXPECT_EQ(big.TakeBytes(out, 100), 30);
    big.PutByte(7);  // continues in the same, partly read node
    EXPECT_EQ(big.NodeCount(), 1u);
    EXPECT_EQ(big.TakeBytes(out, 100), 1);
    EXPECT_EQ(out[0], 7);
}

TEST(ByteQueue, PutIntoFullTailAddsExactlyOneNodeAndEmptyBlockNone) {
    ByteQueue q(10);
    auto data = Counting(10);
    q.PutBytes(data.data(), 10);
    q.PutBytes(data.data(), 0);
    EXPECT_EQ(q.NodeCount(), 1u);
    q.PutByte(1);
    EXPECT_EQ(q.NodeCount(), 2u);
}

// Used-up nodes are taken off the list and come back as the next new nodes: they must
// start empty, and the list rules must stay those of fresh nodes.
TEST(ByteQueue, ReusedNodesKeepOrderAndNodeRules) {
    ByteQueue q(10);
    std::deque<byte> expected;
    byte next = 0, out[40];
    for (int round = 0; round < 50; ++round) {
        const word16 put = static_cast<word16>(round * 7 % 33), take = static_cast<word16>(round * 5 % 29);
        for (word16 i = 0; i < put; ++i, ++next) {
            expected.push_back(next);
            if (i % 2) q.PutByte(next); else q.PutBytes(&next, 1);
        }
        const word16 got = q.TakeBytes(out, take);
        ASSERT_EQ(got, std::min<std::size_t>(take, expected.size()));
        for (word16 i = 0; i < got; ++i, expected.pop_front()) ASSERT_EQ(out[i], expected.front()) << round;
        ASSERT_EQ(q.PendingCount(), expected.size());
    }
    while (q.TakeBytes(out, 40) != 0) {}
    EXPECT_EQ(q.NodeCount(), 1u);
    auto data = Counting(25);
    q.PutBytes(data.data(), 25);
    ASSERT_EQ(q.TakeBytes(out, 40), 25);
    EXPECT_TRUE(std::equal(out, out + 25, data.begin()));
}

}  // namespace
}  // namespace parcelon
