// SPDX-License-Identifier: MIT
// BackgroundOutput: the bytes, their order and the end reach the attachment whole; a failing
// attachment's exception reaches the caller; a filter dropped unfinished lets its thread go.
#include "app/BackgroundOutput.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "../stream/RecordingSink.h"

namespace parcelon {
namespace {

using testutil::RecordingSink;
using testutil::SinkLog;

std::vector<byte> Pattern(std::size_t length) {
    std::vector<byte> bytes(length);
    for (std::size_t k = 0; k < length; ++k) bytes[k] = static_cast<byte>(k * 131 + k / 4099);
    return bytes;
}

// Puts bytes in calls of `step` bytes.
void PutInSteps(BufferedTransformation& to, const std::vector<byte>& bytes, std::size_t step) {
    for (std::size_t at = 0; at < bytes.size(); at += step)
        to.PutBytes(bytes.data() + at, static_cast<word16>(std::min(step, bytes.size() - at)));
}

// A pool with a thread to spare, and none: the bytes and the end are the same on a thread beside and
// straight through.
struct Lender {
    WorkerPool pool{3};
    std::vector<WorkerPool*> Choices() { return {&pool, nullptr}; }
};

TEST(BackgroundOutput, PassesEveryByteInOrderAndFinishesOnceAllHaveGone) {
    const std::size_t B = BackgroundOutput::BLOCK_BYTES;
    Lender lender;
    struct Case {
        std::size_t length;
        std::size_t step;
    };
    // Nothing at all; less than a block; exactly a block; blocks across call boundaries; enough for
    // the caller to wait for a free block many times.
    for (WorkerPool* pool : lender.Choices())
    for (const Case c : {Case{0, 1}, Case{1000, 7}, Case{B, 65535}, Case{3 * B + 17, 65535}, Case{9 * B + 5, 40000}}) {
        SinkLog log;
        const std::vector<byte> bytes = Pattern(c.length);
        {
            BackgroundOutput output(new RecordingSink(log), pool);
            EXPECT_EQ(output.Beside(), pool != nullptr);
            PutInSteps(output, bytes, c.step);
            output.PutByte(0x5A);
            output.Finish();
            // Finish has returned: the attachment has every byte and its end.
            ASSERT_EQ(log.bytes.size(), c.length + 1) << c.length;
            EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), log.bytes.begin())) << c.length;
            EXPECT_EQ(log.bytes.back(), 0x5A);
            EXPECT_EQ(log.calls.back(), "Finish");
            EXPECT_EQ(log.Count("Finish"), 1);
            output.Finish();  // a second end passes nothing more on
            EXPECT_EQ(log.Count("Finish"), 1);
        }
        EXPECT_EQ(log.destroyed, 1);
    }
}

// A sink that fails once it has taken `limit` bytes, as a full disk does.
class FailingSink : public Sink {
public:
    explicit FailingSink(std::size_t limit) : limit(limit) {}
    void PutByte(byte b) override { PutBytes(&b, 1); }
    void PutBytes(const byte*, word16 length) override {
        taken += length;
        if (taken > limit) throw std::runtime_error("disk full");
    }
    void Finish() override {
        if (failAtEnd) throw std::runtime_error("cannot close");
    }
    bool failAtEnd = false;

private:
    std::size_t limit;
    std::size_t taken = 0;
};

TEST(BackgroundOutput, AFailureOfTheAttachmentIsThrownOnTheCallersThread) {
    const std::size_t B = BackgroundOutput::BLOCK_BYTES;
    // Failing early, the caller learns of it while it still puts bytes; failing in the last block or
    // at the end, from Finish.
    struct Case {
        std::size_t limit;
        bool failAtEnd;
    };
    Lender lender;
    for (WorkerPool* pool : lender.Choices())
    for (const Case c : {Case{10, false}, Case{7 * B + 3, false}, Case{100 * B, true}}) {
        const std::vector<byte> bytes = Pattern(8 * B);
        auto* sink = new FailingSink(c.limit);
        sink->failAtEnd = c.failAtEnd;
        BackgroundOutput output(sink, pool);
        EXPECT_THROW(
            {
                PutInSteps(output, bytes, 65535);
                output.Finish();
            },
            std::runtime_error)
            << c.limit;
    }
}

TEST(BackgroundOutput, DroppedUnfinishedItStopsAndDropsWhatItHolds) {
    Lender lender;
    for (WorkerPool* pool : lender.Choices())
    for (const std::size_t length : {std::size_t{0}, std::size_t{5000}, 5 * BackgroundOutput::BLOCK_BYTES + 1}) {
        SinkLog log;
        {
            BackgroundOutput output(new RecordingSink(log), pool);
            PutInSteps(output, Pattern(length), 65535);
        }
        EXPECT_EQ(log.destroyed, 1);
        EXPECT_EQ(log.Count("Finish"), 0);
        EXPECT_LE(log.bytes.size(), length);
    }
}

}  // namespace
}  // namespace parcelon
