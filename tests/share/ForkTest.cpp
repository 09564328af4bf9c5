// SPDX-License-Identifier: MIT
// Fork: copying to every output, reading through the selected one, replacing and owning outputs.
#include "parcelon/share/Fork.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "share/ShareTestSupport.h"
#include "parcelon/stream/Filter.h"

namespace parcelon {
namespace {

using test::Bytes;
using test::RecordingStream;
using Log = std::vector<std::string>;

// Passes its input on unchanged.
class PassFilter : public Filter {
public:
    using Filter::Filter;
    void PutByte(byte b) override { attachment->PutByte(b); }
    void PutBytes(const byte* data, word16 length) override { attachment->PutBytes(data, length); }
};

// A fork whose EndInput leaves a mark in the log, to show where it runs within Finish.
class MarkingFork : public Fork {
public:
    MarkingFork(Log& log, int n, BufferedTransformation* const* outputs) : Fork(n, outputs), log(log) {}
    void EndInput() override { log.push_back("fork EndInput"); }

private:
    Log& log;
};

TEST(Fork, CopiesToEveryOutputAndReadsOnlyTheSelectedOne) {
    Fork fork(3);
    fork.PutBytes(test::Text("abc").data(), 3);
    fork.SelectOutput(2);
    EXPECT_EQ(fork.PendingCount(), 3u);
    EXPECT_EQ(test::TakeAll(fork), test::Text("abc"));
    EXPECT_EQ(fork.PendingCount(), 0u);
    fork.SelectOutput(0);  // output 0 was not touched by reading output 2
    EXPECT_EQ(fork.PendingCount(), 3u);
    byte b = 0;
    EXPECT_EQ(fork.TakeByte(b), 1);
    EXPECT_EQ(b, 'a');
    fork.SelectOutput(1);
    EXPECT_EQ(test::TakeAll(fork), test::Text("abc"));
}

TEST(Fork, PutsFinishesAndDestroysOutputsInIndexOrder) {
    Log log;
    {
        BufferedTransformation* outputs[] = {new RecordingStream(log, "0"), new RecordingStream(log, "1"),
                                             new RecordingStream(log, "2")};
        MarkingFork fork(log, 3, outputs);
        fork.PutBytes(nullptr, 0);
        fork.PutByte('x');
        fork.Finish();
    }
    const Log expected = {"0 PutBytes 0",  "1 PutBytes 0", "2 PutBytes 0", "0 PutByte",   "1 PutByte",
                          "2 PutByte",     "fork EndInput", "0 Finish",    "1 Finish",    "2 Finish",
                          "0 destroyed",   "1 destroyed",   "2 destroyed"};
    EXPECT_EQ(log, expected);
}

TEST(Fork, SwapOutputMovesHeldBytesIntoTheReplacement) {
    Log log;
    BufferedTransformation* outputs[] = {new RecordingStream(log, "old0"), new RecordingStream(log, "old1")};
    Fork fork(2, outputs);
    fork.PutBytes(test::Text("hello").data(), 5);
    fork.SelectOutput(1);
    log.clear();
    fork.SwapOutput(new RecordingStream(log, "next"));
    const Log expected = {"old1 Finish", "next PutBytes 5", "old1 destroyed"};
    EXPECT_EQ(log, expected);
    fork.PutByte('!');  // later input reaches the replacement
    EXPECT_EQ(test::TakeAll(fork), test::Text("hello!"));
}

TEST(Fork, AppendOutputGoesBehindAFilterOrReplacesAQueue) {
    Log log;
    auto* filter = new PassFilter();
    BufferedTransformation* outputs[] = {filter, new RecordingStream(log, "unattachable")};
    Fork fork(2, outputs);
    fork.PutBytes(test::Text("ab").data(), 2);

    auto* behind = new RecordingStream(log, "behind");
    fork.AppendOutput(behind);  // the filter's byte queue is drained into behind and replaced by it
    fork.PutByte('c');
    EXPECT_EQ(&filter->Attachment(), behind);
    EXPECT_EQ(log, (Log{"unattachable PutBytes 2", "behind PutBytes 2", "behind PutByte", "unattachable PutByte"}));
    EXPECT_EQ(test::TakeAll(fork), test::Text("abc"));

    fork.SelectOutput(1);  // a stream that cannot attach is swapped out
    log.clear();
    fork.AppendOutput(new RecordingStream(log, "swapped"));
    const Log expected = {"unattachable Finish", "swapped PutBytes 3", "unattachable destroyed"};
    EXPECT_EQ(log, expected);
    EXPECT_EQ(test::TakeAll(fork), test::Text("abc"));
}

TEST(Fork, SelectOutputRefusesAMissingOutput) {
    Fork fork(2);
    EXPECT_THROW(fork.SelectOutput(2), std::out_of_range);
    EXPECT_THROW(fork.SelectOutput(-1), std::out_of_range);
}

}  // namespace
}  // namespace parcelon
