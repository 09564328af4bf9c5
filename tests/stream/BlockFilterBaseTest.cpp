// SPDX-License-Identifier: MIT
// BlockFilterBase: held full blocks, padding completions and the borrowed processor.
#include "parcelon/stream/BlockFilterBase.h"

#include <gtest/gtest.h>

#include "stream/RecordingSink.h"

namespace parcelon {
namespace {

using testutil::RecordingSink;
using testutil::SinkLog;
using Calls = std::vector<std::string>;

// Adds 1 to every byte, so a block that went through it can be told from one that did not.
class IncrementProcessor : public BlockProcessor {
public:
    explicit IncrementProcessor(word16 length) : length(length) {}
    void TransformBlock(byte* block) override {
        ++transforms;
        for (word16 i = 0; i < length; ++i) ++block[i];
    }
    word16 BlockLength() const override {
        ++lengthQueries;
        return length;
    }

    word16 length;
    int transforms = 0;
    mutable int lengthQueries = 0;
};

class BlockFilterBaseTest : public ::testing::Test {
protected:
    void Put(word16 count, byte value = 0) {
        for (word16 i = 0; i < count; ++i) filter.PutByte(value);
    }

    IncrementProcessor processor{8};
    SinkLog log;
    BlockFilterBase filter{processor, new RecordingSink(log)};
};

TEST_F(BlockFilterBaseTest, FullBlockGoesOutOnlyWhenTheNextByteArrives) {
    Put(8);
    EXPECT_TRUE(log.calls.empty());
    Put(1);
    EXPECT_EQ(log.calls, Calls{"PutBytes 8"});
    EXPECT_EQ(log.bytes, std::vector<byte>(8, 1));  // transformed before it was passed on
    Put(7);
    EXPECT_EQ(log.calls.size(), 1u);  // 16 bytes in: the second full block is held
    Put(4);
    EXPECT_EQ(log.calls, (Calls{"PutBytes 8", "PutBytes 8"}));
}

TEST_F(BlockFilterBaseTest, BlockPutsFollowTheSameRule) {
    const std::vector<byte> data(20, 0);
    filter.PutBytes(data.data(), 16);
    EXPECT_EQ(log.calls, Calls{"PutBytes 8"});
    filter.PutBytes(data.data(), 0);
    filter.PutBytes(data.data(), 4);
    EXPECT_EQ(log.calls, (Calls{"PutBytes 8", "PutBytes 8"}));
}

TEST_F(BlockFilterBaseTest, FinishDropsWhatIsHeld) {
    Put(12);
    filter.Finish();
    EXPECT_EQ(log.calls, (Calls{"PutBytes 8", "Finish"}));
}

TEST_F(BlockFilterBaseTest, FinishPaddedAddsOneToABlockOfPadding) {
    const struct {
        word16 inputLength;
        std::vector<byte> lastBlock;  // before the processor adds 1
    } cases[] = {
        {0, std::vector<byte>(8, 8)},
        {16, std::vector<byte>(8, 8)},             // the held block first, then a whole block of padding
        {20, {0xAA, 0xAA, 0xAA, 0xAA, 4, 4, 4, 4}},
        {23, {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 1}},
    };
    for (const auto& c : cases) {
        SinkLog caseLog;
        BlockFilterBase padded(processor, new RecordingSink(caseLog));
        for (word16 i = 0; i < c.inputLength; ++i) padded.PutByte(0xAA);
        padded.FinishPadded();
        ASSERT_EQ(caseLog.bytes.size(), (c.inputLength / 8 + 1) * 8u) << c.inputLength;
        std::vector<byte> last(caseLog.bytes.end() - 8, caseLog.bytes.end());
        for (byte& b : last) --b;
        EXPECT_EQ(last, c.lastBlock) << c.inputLength;
    }
}

TEST_F(BlockFilterBaseTest, FinishStripPaddingPassesTheBlockLessItsCountedPadding) {
    const struct {
        byte transformedLast;
        word16 passed;
        byte passedLast;
    } cases[] = {
        {3, 5, 0xAB},
        {0, 8, 0},
        {8, 0, 0},
        {9, 8, 0},  // more than a block: no padding, and the last byte is cleared
    };
    for (const auto& c : cases) {
        SinkLog caseLog;
        BlockFilterBase stripping(processor, new RecordingSink(caseLog));
        for (int i = 0; i < 7; ++i) stripping.PutByte(0xAA);
        stripping.PutByte(static_cast<byte>(c.transformedLast - 1));
        stripping.FinishStripPadding();
        ASSERT_EQ(caseLog.calls, Calls{"PutBytes " + std::to_string(c.passed)}) << int{c.transformedLast};
        if (c.passed != 0) {
            EXPECT_EQ(caseLog.bytes.back(), c.passedLast) << int{c.transformedLast};
        }
    }
}

TEST_F(BlockFilterBaseTest, FinishStripPaddingStartsTheNextBlockAfresh) {
    Put(3, 0x41);
    filter.FinishStripPadding();
    log.calls.clear();
    Put(8, 0x41);
    Put(1);
    EXPECT_EQ(log.calls, Calls{"PutBytes 8"});
}

TEST(BlockFilterBase, AsksTheBlockLengthOnceAndLeavesTheProcessorAlone) {
    IncrementProcessor processor(4);
    SinkLog log;
    {
        BlockFilterBase filter(processor, new RecordingSink(log));
        processor.length = 2;  // a later answer does not change the filter's block
        for (int i = 0; i < 5; ++i) filter.PutByte(0);
        EXPECT_EQ(log.calls, Calls{"PutBytes 4"});
    }
    EXPECT_EQ(processor.lengthQueries, 1);
    EXPECT_EQ(log.destroyed, 1);
    EXPECT_EQ(processor.transforms, 1);  // still alive and usable after the filter is gone
}

}  // namespace
}  // namespace parcelon
