// SPDX-License-Identifier: MIT
// Join and Interface: queued endpoints, arrival reports, end counting and endpoint ownership.
#include "parcelon/share/Join.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "share/ShareTestSupport.h"

namespace parcelon {
namespace {

using Log = std::vector<std::string>;

// Records each arrival with what its queue holds at that moment.
class RecordingJoin : public Join {
public:
    RecordingJoin(int n, BufferedTransformation* attachment) : Join(n, attachment) {}
    void NotifyInput(int index, word16 length) override {
        arrivals.push_back(std::to_string(index) + ":" + std::to_string(length) + " queued " +
                           std::to_string(InputQueue(index).PendingCount()));
    }
    word32 Queued(int index) { return InputQueue(index).PendingCount(); }

    std::vector<std::string> arrivals;
};

TEST(Join, OutputIsFinishedOnceAfterEveryEndpointFinished) {
    Log log;
    Join join(3, new test::RecordingStream(log, "out"));
    std::unique_ptr<Interface> endpoints[] = {std::unique_ptr<Interface>(join.GetInterface(0)),
                                              std::unique_ptr<Interface>(join.GetInterface(1)),
                                              std::unique_ptr<Interface>(join.GetInterface(2))};
    endpoints[0]->Finish();
    endpoints[2]->Finish();
    EXPECT_TRUE(log.empty());
    endpoints[1]->Finish();
    EXPECT_EQ(log, Log{"out Finish"});
}

TEST(Join, EndpointQueuesBytesBeforeReportingThem) {
    Log log;
    RecordingJoin join(2, new test::RecordingStream(log, "out"));
    std::unique_ptr<Interface> one(join.GetInterface(1));
    one->PutBytes(test::Text("hello").data(), 5);
    one->PutByte('!');
    EXPECT_EQ(join.arrivals, (std::vector<std::string>{"1:5 queued 5", "1:1 queued 6"}));
    EXPECT_EQ(join.Queued(0), 0u);
    EXPECT_TRUE(log.empty());  // nothing reaches the output of the base join
}

TEST(Join, ReadsAndCountsOnBehalfOfTheJoin) {
    RecordingJoin join(2, nullptr);
    std::unique_ptr<Interface> zero(join.GetInterface(0));
    join.PutBytes(test::Text("xyz").data(), 3);  // straight to the output, not into a queue
    EXPECT_EQ(join.Queued(0) + join.Queued(1), 0u);
    EXPECT_TRUE(join.arrivals.empty());
    EXPECT_EQ(zero->PendingCount(), 3u);
    EXPECT_EQ(join.PendingCount(), 3u);
    byte b = 0;
    EXPECT_EQ(zero->TakeByte(b), 1);
    EXPECT_EQ(b, 'x');
    EXPECT_EQ(test::TakeAll(*zero), test::Text("yz"));
}

TEST(Join, AttachingThroughAnEndpointAppendsToTheJoinOutput) {
    Log log;
    Join join(1);
    std::unique_ptr<Interface> zero(join.GetInterface(0));
    join.PutByte('q');
    zero->AppendOutput(new test::RecordingStream(log, "appended"));
    join.PutByte('r');
    EXPECT_EQ(log, (Log{"appended PutBytes 1", "appended PutByte"}));
}

TEST(Join, EndpointsOutliveTheJoinAndAreHandedOverOnce) {
    Log log;
    std::unique_ptr<Interface> kept;
    {
        Join join(3, new test::RecordingStream(log, "out"));
        Interface* first = join.GetInterface(1);
        kept.reset(first);
        EXPECT_EQ(join.GetInterface(1), first);  // the same endpoint every time
        EXPECT_THROW(join.GetInterface(3), std::out_of_range);
        // Endpoints 0 and 2 were never handed over; they go with the join.
    }
    EXPECT_EQ(log, Log{"out destroyed"});
    kept.reset();  // destroying an endpoint after its join touches nothing of the join
}

TEST(Join, TakeInterfaceHandsOverAnOwnerOnce) {
    Log log;
    std::unique_ptr<Interface> taken;
    {
        Join join(3, new test::RecordingStream(log, "out"));
        taken = join.TakeInterface(0);
        ASSERT_NE(taken, nullptr);
        EXPECT_EQ(join.GetInterface(0), taken.get());  // still reachable, borrowed
        EXPECT_THROW(join.TakeInterface(0), std::logic_error);
        std::unique_ptr<Interface> other(join.GetInterface(2));
        EXPECT_THROW(join.TakeInterface(2), std::logic_error);  // GetInterface handed it over first
        EXPECT_THROW(join.TakeInterface(-1), std::out_of_range);
        EXPECT_THROW(join.TakeInterface(3), std::out_of_range);
        // The owned endpoints count towards the end of input as any other.
        join.TakeInterface(1)->Finish();
        taken->Finish();
        EXPECT_TRUE(log.empty());
        other->Finish();
        EXPECT_EQ(log, Log{"out Finish"});
    }
    EXPECT_EQ(log, (Log{"out Finish", "out destroyed"}));
}

}  // namespace
}  // namespace parcelon
