// SPDX-License-Identifier: MIT
// TallySink: the length and CRC-32 of a rebuild's output, kept by the caller after the chain is gone.
#include "parcelon/piece/OutputTally.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

#include "parcelon/share/Fork.h"
#include "parcelon/stream/ByteQueue.h"

namespace parcelon::test {
namespace {

// "123456789" is the check string of CRC-32: 0xCBF43926, shown least significant byte first.
constexpr std::array<byte, 4> CHECK_DIGEST{0x26, 0x39, 0xF4, 0xCB};

TEST(TallySink, CountsAsBytesComeAndRecordsTheDigestAtTheEnd) {
    auto tally = std::make_shared<OutputTally>();
    {
        TallySink sink(tally);
        const std::string text = "123456789";
        sink.PutBytes(reinterpret_cast<const byte*>(text.data()), 4);
        EXPECT_EQ(tally->length, 4u);
        EXPECT_FALSE(tally->ended);
        sink.PutBytes(reinterpret_cast<const byte*>(text.data()) + 4, 4);
        sink.PutByte('9');
        EXPECT_EQ(tally->length, 9u);
        sink.Finish();
    }
    EXPECT_TRUE(tally->ended);
    EXPECT_EQ(tally->digest, CHECK_DIGEST);
}

// In a chain the sink is owned by what it hangs from; the tally outlives them all.
TEST(TallySink, TallyOutlivesTheChainThatOwnsTheSink) {
    auto tally = std::make_shared<OutputTally>();
    {
        BufferedTransformation* branches[2] = {new ByteQueue(256), new TallySink(tally)};
        Fork fork(2, branches);
        const std::string text = "123456789";
        fork.PutBytes(reinterpret_cast<const byte*>(text.data()), static_cast<word16>(text.size()));
        fork.Finish();
        EXPECT_EQ(fork.PendingCount(), 9u);  // the other branch got every byte too
    }
    EXPECT_EQ(tally.use_count(), 1);
    EXPECT_EQ(tally->length, 9u);
    EXPECT_EQ(tally->digest, CHECK_DIGEST);
}

}  // namespace
}  // namespace parcelon::test
