// SPDX-License-Identifier: MIT
// The thread counts and the pool, with threads that cannot start and work beside, and the byte identity of forks and joins whatever the number of
// workers their matrix products are split over.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <semaphore>
#include <set>
#include <system_error>
#include <thread>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "parcelon/share/ShareFork.h"
#include "parcelon/share/ShareJoin.h"
#include "parcelon/share/Workers.h"
#include "share/ShareTestSupport.h"

namespace parcelon {
namespace {

using test::Bytes;

TEST(Workers, CountsAreHeldToOneToTheLargestAndZeroMeansEveryCore) {
    const struct {
        int asked, expected;
    } cases[] = {{1, 1}, {2, 2}, {7, 7}, {MAX_WORKERS, MAX_WORKERS}, {MAX_WORKERS + 1, MAX_WORKERS}, {-3, 1},
                 {0, std::min(AvailableCores(), MAX_WORKERS)}};
    for (const auto& c : cases) EXPECT_EQ(WorkerCountFor(c.asked), c.expected) << "asked " << c.asked;
    EXPECT_GE(AvailableCores(), 1);
    EXPECT_EQ(DefaultWorkerCount(), std::min(AvailableCores(), DEFAULT_WORKER_LIMIT));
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
    for (const int threads : {1, 4}) {
        WorkerPool pool(threads);
        for (const int thrower : {0, 3}) {
            std::atomic<int> ended{0};
            EXPECT_THROW(pool.Run(9, [&](int part) {
                             ++ended;
                             if (part == thrower) throw std::runtime_error("part failed");
                         }),
                         std::runtime_error);
            EXPECT_EQ(ended, 9) << threads << " threads";
        }
        std::atomic<int> calls{0};
        pool.Run(4, [&](int) { ++calls; });  // the pool still works after a failure
        EXPECT_EQ(calls, 4);
    }
}

// The threads that took parts of one run, the caller's among them.
std::set<std::thread::id> ThreadsOfARun(WorkerPool& pool, int parts, int limit = 0) {
    std::mutex lock;
    std::set<std::thread::id> ids;
    pool.Run(parts, [&](int) {
        {
            const std::lock_guard hold(lock);
            ids.insert(std::this_thread::get_id());
        }
        // Long enough that every thread woken has a part before the parts run out.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2);
        while (std::chrono::steady_clock::now() < until) {
        }
    }, limit);
    return ids;
}

// A starter that lets `allowed` threads start and fails every start after them, as the system does
// under a process limit, counting every attempt.
struct RefusingStarter {
    int allowed;
    std::atomic<int> started{0};
    std::atomic<int> attempts{0};
    ThreadStarter Starter() {
        return [this](std::function<void()> body) {
            ++attempts;
            if (started.load() == allowed) throw std::system_error(EAGAIN, std::generic_category(), "no thread");
            ++started;
            return std::thread(std::move(body));
        };
    }
};

// Whatever number of threads fails to start, every part runs once, the shortfall is told once
// with the numbers as they are, no later run tries again, and the pool ends cleanly, joining what
// it started.
TEST(WorkerPool, ThreadsThatCannotStartLeaveThePoolWithThoseItHas) {
    for (const int allowed : {0, 1, 3}) {
        SCOPED_TRACE(std::to_string(allowed) + " threads allowed");
        RefusingStarter starter{allowed};
        std::vector<std::pair<int, int>> told;
        {
            WorkerPool pool(WorkerPool::Options{6, starter.Starter(), [&](int missing, int wanted) { told.emplace_back(missing, wanted); }});
            for (int round = 0; round < 3; ++round) {
                std::vector<std::atomic<int>> calls(50);
                pool.Run(50, [&](int part) { ++calls[static_cast<std::size_t>(part)]; });
                EXPECT_TRUE(std::all_of(calls.begin(), calls.end(), [](const std::atomic<int>& c) { return c == 1; }));
            }
            EXPECT_EQ(pool.Size(), std::min(6, 1 + allowed));
            EXPECT_LE(ThreadsOfARun(pool, 12).size(), static_cast<std::size_t>(1 + allowed));
        }
        // A pool of 6 for its runs starts 6 threads: 7 with the caller.
        EXPECT_EQ(told, (std::vector<std::pair<int, int>>{{6 - allowed, 7}}));
        EXPECT_EQ(starter.attempts, allowed + 1);
    }
}

TEST(WorkerPool, StartsNoThreadForOneThreadOrOnePartAndRunsAtMostItsThreads) {
    RefusingStarter none{0};
    WorkerPool single(WorkerPool::Options{1, none.Starter(), {}});
    EXPECT_EQ(ThreadsOfARun(single, 8), std::set<std::thread::id>{std::this_thread::get_id()});
    RefusingStarter many{100};
    WorkerPool pool(WorkerPool::Options{4, many.Starter(), {}});
    pool.Run(1, [](int) {});
    EXPECT_EQ(many.attempts, 0);  // lazily: one part wants no thread
    EXPECT_LE(ThreadsOfARun(pool, 40).size(), 4u);
    EXPECT_EQ(many.started, 4);  // one more than a run uses, for the work beside
    EXPECT_LE(ThreadsOfARun(pool, 40, 2).size(), 2u);
}

TEST(WorkerPool, ARunFromWithinARunTakesItsPartsOnItsOwnThread) {
    WorkerPool pool(4);
    std::atomic<int> inner{0};
    std::atomic<bool> elsewhere{false};
    pool.Run(8, [&](int) {
        const std::thread::id mine = std::this_thread::get_id();
        pool.Run(3, [&](int) {
            ++inner;
            if (std::this_thread::get_id() != mine) elsewhere = true;
        });
    });
    EXPECT_EQ(inner, 24);
    EXPECT_FALSE(elsewhere);
}

// Work beside runs on a thread of its own while runs go on, which then have one thread fewer at
// most; it takes the last thread a run would have only when asked to, and never starts without a
// pool of several.
TEST(BesideWork, RunsBesideTheRunsAndLeavesThemAThread) {
    {
        BesideWork alone(nullptr, [] {});
        EXPECT_FALSE(alone.Started());
        WorkerPool single(1);
        BesideWork none(&single, [] {});
        EXPECT_FALSE(none.Started());
    }
    WorkerPool pool(3);  // runs of 3, and 3 threads started
    std::binary_semaphore releaseReader{0}, releaseSecond{0};
    std::atomic<std::thread::id> where{};
    {
        BesideWork reader(&pool, [&] {
            where = std::this_thread::get_id();
            releaseReader.acquire();
        });
        ASSERT_TRUE(reader.Started());
        EXPECT_EQ(pool.Size(), 3);  // the spare thread went
        BesideWork writer(&pool, [] {});
        EXPECT_TRUE(writer.Started());
        writer.Wait();
        BesideWork second(&pool, [&] { releaseSecond.acquire(); });
        ASSERT_TRUE(second.Started());
        EXPECT_EQ(pool.Size(), 2);
        BesideWork refused(&pool, [] {});
        EXPECT_FALSE(refused.Started()) << "the runs keep one thread";
        const std::set<std::thread::id> run = ThreadsOfARun(pool, 20);
        EXPECT_LE(run.size(), 2u);
        EXPECT_EQ(run.count(where.load()), 0u);
        {
            std::binary_semaphore releaseLast{0};
            BesideWork last(&pool, [&] { releaseLast.acquire(); }, BesideWork::Take::TheLast);
            EXPECT_TRUE(last.Started());
            EXPECT_EQ(pool.Size(), 1);
            EXPECT_EQ(ThreadsOfARun(pool, 6), std::set<std::thread::id>{std::this_thread::get_id()});
            releaseLast.release();
        }
        releaseReader.release();
        reader.Wait();
        releaseSecond.release();
    }
    EXPECT_EQ(pool.Size(), 3);  // back for the runs
}

// With a pool of several threads, more tasks than a pool run takes parts, fewer than the threads,
// one and none; without a pool in order on the calling thread.
TEST(WorkerPool, ForEachIndexCallsEveryIndexOnceAndPassesAFailureOn) {
    WorkerPool four(4);
    for (WorkerPool* pool : {static_cast<WorkerPool*>(nullptr), &four})
        for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{70000}}) {
            std::vector<std::atomic<int>> calls(count);
            ForEachIndex(pool, count, [&](std::size_t i) { ++calls[i]; });
            EXPECT_TRUE(std::all_of(calls.begin(), calls.end(), [](const std::atomic<int>& c) { return c == 1; }))
                << count << " indices, " << (pool ? "a pool" : "no pool");
            if (count == 0) continue;
            EXPECT_THROW(ForEachIndex(pool, count, [&](std::size_t i) {
                             if (i == count - 1) throw std::runtime_error("task failed");
                         }),
                         std::runtime_error);
        }
}

struct SplitRun {
    std::vector<Bytes> pieces;
    Bytes rebuilt;
};

// Splits the input, its outputs fed in parallel when asked for, then rebuilds it from the last m
// pieces fed in turns of 32 KiB.
SplitRun SplitAndRebuild(int m, int n, const Bytes& input, KernelChoice kernel, WorkerPool& pool, bool parallelOutputs = false) {
    ParcelonFork fork(m, n, kernel, {&pool});
    fork.SetParallelOutputs(parallelOutputs);
    test::PutAll(fork, input);
    fork.Finish();
    SplitRun run{test::Pieces(fork), {}};
    ParcelonJoin join(m, nullptr, kernel, {&pool});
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
// The threads of this process now, from /proc.
int ThreadsOfThisProcess() {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) count += entry.is_directory() ? 1 : 0;
    return count;
}

// Counts the threads of the process at every call it takes, and keeps the most.
class ThreadCountingSink : public Sink {
public:
    explicit ThreadCountingSink(int& most) : most(most) {}
    void PutByte(byte b) override { PutBytes(&b, 1); }
    void PutBytes(const byte*, word16) override { most = std::max(most, ThreadsOfThisProcess()); }

private:
    int& most;
};

// A fork and a join that are handed no pool start no thread, at shapes where one with a pool
// splits every call; handed one, they use its threads.
TEST(WorkerPool, WithoutAPoolTheForkAndTheJoinStartNoThread) {
    const int before = ThreadsOfThisProcess();
    std::mt19937 rng(5);
    Bytes input(1'500'000);
    for (byte& b : input) b = static_cast<byte>(rng());
    for (const bool handed : {false, true}) {
        WorkerPool pool(4);
        const ThreadOptions threads{handed ? &pool : nullptr};
        int most = 0;
        {
            std::vector<BufferedTransformation*> sinks;
            for (int i = 0; i < 999; ++i) sinks.push_back(new ThreadCountingSink(most));
            ParcelonFork fork(666, 999, sinks.data(), DefaultKernel(), threads);
            fork.SetParallelOutputs(true);
            test::PutAll(fork, input);
            fork.Finish();
        }
        {
            ParcelonJoin join(140, new ThreadCountingSink(most), DefaultKernel(), threads);
            std::vector<std::unique_ptr<Interface>> endpoints;
            for (int i = 0; i < 140; ++i) endpoints.emplace_back(join.GetInterface(i));
            Bytes piece(40000);
            for (int i = 0; i < 140; ++i) {
                piece[0] = 0;
                piece[1] = 140;  // the stream header: 140 needed, at position i + 1
                piece[2] = 0;
                piece[3] = static_cast<byte>(i + 1);
                for (std::size_t at = 4; at < piece.size(); ++at) piece[at] = static_cast<byte>(rng() % 200);
                test::PutAll(*endpoints[static_cast<std::size_t>(i)], piece);
            }
        }
        if (handed)
            EXPECT_GT(most, before);
        else
            EXPECT_EQ(most, before);
    }
}

TEST(WorkerPool, PiecesAndRebuiltBytesAreTheSameForOneTwoAndSevenWorkers) {
    const struct {
        int m, n;
        std::size_t length;
    } shapes[] = {{2, 3, 300001}, {10, 15, 300000}, {140, 210, 400001}, {666, 999, 300000}};
    std::mt19937 rng(14);
    for (const KernelChoice kernel : {KernelChoice::Scalar, KernelChoice::Fastest})
        for (const auto& shape : shapes) {
            Bytes input(shape.length);
            for (byte& b : input) b = static_cast<byte>(rng());
            WorkerPool single(1);
            const SplitRun one = SplitAndRebuild(shape.m, shape.n, input, kernel, single);
            ASSERT_EQ(one.rebuilt, input) << shape.m << "/" << shape.n;
            for (const int workers : {1, 2, 7})
                for (const bool parallel : {false, true}) {
                    if (workers == 1 && !parallel) continue;
                    WorkerPool pool(workers);
                    const SplitRun many = SplitAndRebuild(shape.m, shape.n, input, kernel, pool, parallel);
                    const std::string how = std::to_string(shape.m) + "/" + std::to_string(shape.n) + " with " +
                                            std::to_string(workers) + " workers" + (parallel ? ", parallel outputs" : "");
                    EXPECT_TRUE(many.pieces == one.pieces) << how;
                    EXPECT_TRUE(many.rebuilt == input) << how;
                }
        }
}

}  // namespace
}  // namespace parcelon
