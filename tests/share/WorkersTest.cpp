// SPDX-License-Identifier: MIT
// The worker setting and the pool, and the byte identity of forks and joins whatever the number of
// workers their matrix products are split over.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "parcelon/share/ShareFork.h"
#include "parcelon/share/ShareJoin.h"
#include "parcelon/share/Workers.h"
#include "share/ShareTestSupport.h"
#include "support/WorkerCountGuard.h"

namespace parcelon {
namespace {

using test::Bytes;

// Puts the worker count back as it was, whatever a test set.
class WorkerSetting : public testing::Test {
    test::WorkerCountGuard guard;
};

TEST_F(WorkerSetting, CountsAreHeldToOneToTheLargestAndZeroMeansEveryCore) {
    const struct {
        int set, expected;
    } cases[] = {{1, 1}, {2, 2}, {7, 7}, {MAX_WORKERS, MAX_WORKERS}, {MAX_WORKERS + 1, MAX_WORKERS}, {-3, 1},
                 {0, std::min(AvailableCores(), MAX_WORKERS)}};
    for (const auto& c : cases) {
        SetWorkerCount(c.set);
        EXPECT_EQ(WorkerCount(), c.expected) << "set " << c.set;
    }
    EXPECT_GE(AvailableCores(), 1);
}

TEST(WorkerPool, RunsEveryPartOnceAndOnlyThoseAskedFor) {
    WorkerPool pool(5);
    for (const int parts : {5, 3, 1, 40, 0}) {
        std::vector<std::atomic<int>> calls(41);
        pool.Run(parts, [&](int part) { ++calls[static_cast<std::size_t>(part)]; });
        for (int part = 0; part <= 40; ++part) EXPECT_EQ(calls[static_cast<std::size_t>(part)], part < parts ? 1 : 0) << parts;
    }
}

TEST(WorkerPool, AnExceptionOfAnyPartReachesTheCallerAfterEveryPartEnded) {
    WorkerPool pool(4);
    for (const int thrower : {0, 3}) {
        std::atomic<int> ended{0};
        EXPECT_THROW(pool.Run(9, [&](int part) {
                         ++ended;
                         if (part == thrower) throw std::runtime_error("part failed");
                     }),
                     std::runtime_error);
        EXPECT_EQ(ended, 9);
    }
    std::atomic<int> calls{0};
    pool.Run(4, [&](int) { ++calls; });  // the pool still works after a failure
    EXPECT_EQ(calls, 4);
}

struct SplitRun {
    std::vector<Bytes> pieces;
    Bytes rebuilt;
};

// Splits the input, its outputs fed in parallel when asked for, then rebuilds it from the last m
// pieces fed in turns of 32 KiB.
SplitRun SplitAndRebuild(int m, int n, const Bytes& input, KernelChoice kernel, bool parallelOutputs = false) {
    ParcelonFork fork(m, n, kernel);
    fork.SetParallelOutputs(parallelOutputs);
    test::PutAll(fork, input);
    fork.Finish();
    SplitRun run{test::Pieces(fork), {}};
    ParcelonJoin join(m, nullptr, kernel);
    std::vector<std::unique_ptr<Interface>> endpoints;
    for (int i = 0; i < m; ++i) endpoints.emplace_back(join.GetInterface(i));
    for (std::size_t at = 0; at < run.pieces[0].size(); at += 32768)
        for (int i = 0; i < m; ++i) {
            const Bytes& piece = run.pieces[static_cast<std::size_t>(n - m + i)];
            endpoints[static_cast<std::size_t>(i)]->PutBytes(piece.data() + at,
                                                             static_cast<word16>(std::min<std::size_t>(32768, piece.size() - at)));
        }
    for (auto& endpoint : endpoints) endpoint->Finish();
    run.rebuilt = test::TakeAll(join);
    return run;
}

// With parallel outputs too, every call of 65535 bytes at each shape is worth feeding in parallel.
TEST_F(WorkerSetting, ForEachIndexCallsEveryIndexOnceAndPassesAFailureOn) {
    // More indices than a pool run takes parts, fewer than the workers, one and none.
    for (const int workers : {1, 4})
        for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{70000}}) {
            SetWorkerCount(workers);
            std::vector<std::atomic<int>> calls(count);
            ForEachIndex(count, [&](std::size_t i) { ++calls[i]; });
            EXPECT_TRUE(std::all_of(calls.begin(), calls.end(), [](const std::atomic<int>& c) { return c == 1; }))
                << count << " indices, " << workers << " workers";
            if (count == 0) continue;
            EXPECT_THROW(ForEachIndex(count, [&](std::size_t i) {
                             if (i == count - 1) throw std::runtime_error("task failed");
                         }),
                         std::runtime_error);
        }
}

TEST_F(WorkerSetting, PiecesAndRebuiltBytesAreTheSameForOneTwoAndSevenWorkers) {
    const struct {
        int m, n;
        std::size_t length;
    } shapes[] = {{2, 3, 300001}, {10, 15, 300000}, {140, 210, 400001}, {666, 999, 300000}};
    std::mt19937 rng(14);
    for (const KernelChoice kernel : {KernelChoice::Scalar, KernelChoice::Fastest})
        for (const auto& shape : shapes) {
            Bytes input(shape.length);
            for (byte& b : input) b = static_cast<byte>(rng());
            SetWorkerCount(1);
            const SplitRun one = SplitAndRebuild(shape.m, shape.n, input, kernel);
            ASSERT_EQ(one.rebuilt, input) << shape.m << "/" << shape.n;
            for (const int workers : {1, 2, 7})
                for (const bool parallel : {false, true}) {
                    if (workers == 1 && !parallel) continue;
                    SetWorkerCount(workers);
                    const SplitRun many = SplitAndRebuild(shape.m, shape.n, input, kernel, parallel);
                    const std::string how = std::to_string(shape.m) + "/" + std::to_string(shape.n) + " with " +
                                            std::to_string(workers) + " workers" + (parallel ? ", parallel outputs" : "");
                    EXPECT_TRUE(many.pieces == one.pieces) << how;
                    EXPECT_TRUE(many.rebuilt == input) << how;
                }
        }
}

}  // namespace
}  // namespace parcelon
