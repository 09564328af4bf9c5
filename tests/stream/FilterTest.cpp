// SPDX-License-Identifier: MIT
// Filter, Source and Sink: owned attachments, appending outputs, finishing and deleting chains.
#include "parcelon/stream/Filter.h"

#include <gtest/gtest.h>

#include "parcelon/stream/ByteQueue.h"
#include "stream/RecordingSink.h"

namespace parcelon {
namespace {

using testutil::RecordingSink;
using testutil::SinkLog;
using testutil::TakeAll;
using Calls = std::vector<std::string>;

// What the tracked chain elements below report about themselves.
struct ChainLog {
    // Names in order of destruction. Elements write here from their destructors, so a test
    // declares its ChainLog before the chain.
    std::vector<std::string> destroyed;
    std::vector<std::string> ended;  // EndInput of filters, Finish of queues
};

// Passes its input on unchanged and puts endMarker (if any) at its end of input.
class PassFilter : public Filter {
public:
    // Without an attachment the Filter base holds the output in a queue. endMarker is an int so
    // that -1 can mean none while 0 to 255 all remain usable as markers.
    PassFilter(const char* name, ChainLog& log, BufferedTransformation* attachment = nullptr, int endMarker = -1)
        : Filter(attachment), name(name), log(&log), endMarker(endMarker) {}
    // A derived destructor body runs before the base destructor, so a filter logs its name before
    // the base part of it is destroyed. The order checked in
    // DeletingTheHeadDeletesEveryElementOnce relies on this.
    ~PassFilter() override { log->destroyed.push_back(name); }

    void PutByte(byte b) override { attachment->PutByte(b); }
    void PutBytes(const byte* data, word16 length) override { attachment->PutBytes(data, length); }
    void EndInput() override {
        log->ended.push_back(name);
        if (endMarker >= 0) attachment->PutByte(static_cast<byte>(endMarker));
    }

private:
    const char* name;
    ChainLog* log;
    int endMarker;
};

class TrackedQueue : public ByteQueue {
public:
    explicit TrackedQueue(ChainLog& log) : log(&log) {}
    ~TrackedQueue() override { log->destroyed.push_back("queue"); }
    // Logs the call, then hands on to ByteQueue so that the queue still finishes as an untracked
    // one would.
    void Finish() override {
        log->ended.push_back("queue");
        ByteQueue::Finish();
    }

private:
    ChainLog* log;
};

TEST(Filter, WithoutAttachmentHoldsOutputInAQueueUntilTaken) {
    ChainLog chain;
    PassFilter filter("f", chain);
    filter.PutBytes(reinterpret_cast<const byte*>("abc"), 3);
    // Finishing must not drop held output: all 3 bytes are still there to be taken through the
    // filter itself.
    filter.Finish();
    EXPECT_EQ(filter.PendingCount(), 3u);
    byte b = 0;
    EXPECT_EQ(filter.TakeByte(b), 1);
    EXPECT_EQ(b, 'a');
    EXPECT_EQ(TakeAll(filter), "bc");
    EXPECT_EQ(filter.PendingCount(), 0u);
}

TEST(Filter, FinishEndsThisFilterBeforeFinishingTheAttachment) {
    ChainLog chain;
    SinkLog log;
    // The marker is put from EndInput, so "PutByte" before "Finish" in the log proves that the
    // filter ended its input while its attachment was still open.
    PassFilter filter("f", chain, new RecordingSink(log), 'Z');
    filter.Finish();
    EXPECT_EQ(log.calls, (Calls{"PutByte", "Finish"}));
    EXPECT_EQ(log.Text(), "Z");
}

TEST(Filter, AppendOutputMovesHeldOutputToTheNewEndOfTheChain) {
    ChainLog chain;
    SinkLog log;
    // The raw pointers are owned by the chain: first owns second, which owns queue. second stays
    // valid until first goes out of scope, but queue is gone after AppendOutput.
    auto* queue = new TrackedQueue(chain);
    auto* second = new PassFilter("second", chain, queue);
    PassFilter first("first", chain, second);
    // 300 bytes are more than one 256-byte transfer block, so the hand-over has to show as two
    // calls, 256 and 44.
    const std::vector<byte> data(300, 0x5A);
    first.PutBytes(data.data(), 300);

    auto* sink = new RecordingSink(log);
    // Called on the head, yet the sink must end up on second, the last filter, in place of the
    // queue.
    first.AppendOutput(sink);
    EXPECT_EQ(log.calls, (Calls{"PutBytes 256", "PutBytes 44"}));
    EXPECT_EQ(log.bytes, data);
    EXPECT_EQ(chain.destroyed, Calls{"queue"});
    // Calls{"queue"} also proves that second got no EndInput: the filters stay open for the
    // PutByte below.
    EXPECT_EQ(chain.ended, Calls{"queue"});  // nothing else was finished
    EXPECT_EQ(&second->Attachment(), sink);

    first.PutByte(1);  // later output flows straight to the new end
    EXPECT_EQ(log.calls.back(), "PutByte");
}

TEST(Filter, AppendOutputReplacesASinkAfterFinishingIt) {
    ChainLog chain;
    SinkLog oldLog, newLog;
    PassFilter filter("f", chain, new RecordingSink(oldLog));
    auto* next = new RecordingSink(newLog);
    filter.AppendOutput(next);
    // The old sink is finished exactly once and then deleted, so whatever it does at its end still
    // happens.
    EXPECT_EQ(oldLog.calls, Calls{"Finish"});
    EXPECT_EQ(oldLog.destroyed, 1);
    EXPECT_TRUE(newLog.calls.empty());  // a sink has nothing to hand over
    EXPECT_EQ(&filter.Attachment(), next);
}

TEST(Filter, DeletingTheHeadDeletesEveryElementOnce) {
    ChainLog chain;
    // The unique_ptr owns only the first filter; the others are deleted through their
    // predecessors. A second deletion would show as a repeated name.
    auto head = std::make_unique<PassFilter>(
        "first", chain, new PassFilter("second", chain, new PassFilter("third", chain, new TrackedQueue(chain))));
    head.reset();
    EXPECT_EQ(chain.destroyed, (Calls{"first", "second", "third", "queue"}));
}

TEST(Sink, HoldsNoOutputAndCannotAttach) {
    SinkLog log;
    RecordingSink sink(log);
    byte b = 0x77, buf[4];
    EXPECT_EQ(sink.PendingCount(), 0u);
    EXPECT_EQ(sink.TakeByte(b), 0);
    EXPECT_EQ(b, 0x77);
    EXPECT_EQ(sink.TakeBytes(buf, 4), 0);
    EXPECT_FALSE(sink.CanAttach());
}

}  // namespace
}  // namespace parcelon
