// SPDX-License-Identifier: MIT
// Forks with parallel outputs: every output gets the calls it gets from one thread, a failing
// output's error reaches the caller, and a fork that did not ask feeds from the calling thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "parcelon/share/ShareFork.h"
#include "parcelon/share/Workers.h"
#include "parcelon/stream/Filter.h"
#include "share/ShareTestSupport.h"

namespace parcelon {
namespace {

using test::Bytes;

// One call an output received: which output, on which thread, and what.
struct Call {
    int output;
    std::thread::id thread;
    std::string what;
};

// Calls of all the outputs of one fork, in the order they were made; several outputs may write at
// once, so it takes a lock.
struct CallLog {
    std::mutex lock;
    std::vector<Call> calls;

    void Add(int output, std::string what) {
        std::lock_guard guard(lock);
        calls.push_back({output, std::this_thread::get_id(), std::move(what)});
    }
    // The calls that one output received, in order.
    std::vector<std::string> Of(int output) const {
        std::vector<std::string> of;
        for (const Call& call : calls)
            if (call.output == output) of.push_back(call.what);
        return of;
    }
};

// Logs every call into a borrowed log and throws std::runtime_error("output i") once it has taken
// failAfter bytes, or when it is finished with failAtFinish.
class LoggingSink : public Sink {
public:
    LoggingSink(CallLog& log, int index, std::size_t failAfter = SIZE_MAX, bool failAtFinish = false)
        : log(log), index(index), failAfter(failAfter), failAtFinish(failAtFinish) {}

    void PutByte(byte b) override { PutBytes(&b, 1); }
    void PutBytes(const byte*, word16 length) override {
        log.Add(index, "PutBytes " + std::to_string(length));
        taken += length;
        if (taken > failAfter) throw std::runtime_error("output " + std::to_string(index));
    }
    void Finish() override {
        log.Add(index, "Finish");
        if (failAtFinish) throw std::runtime_error("output " + std::to_string(index) + " at its end");
    }

private:
    CallLog& log;
    int index;
    std::size_t failAfter;
    bool failAtFinish;
    std::size_t taken = 0;
};

// The forks of these tests spread their work over a pool of 7 threads.
class ParallelOutputs : public testing::Test {
protected:
    WorkerPool pool{7};

    static Bytes RandomInput(std::size_t length) {
        std::mt19937 rng(static_cast<unsigned>(length));
        Bytes input(length);
        for (byte& b : input) b = static_cast<byte>(rng());
        return input;
    }
};

// outputs[i] is a LoggingSink of index i; failing gives, for some outputs, the bytes after which
// they fail.
std::vector<BufferedTransformation*> Sinks(CallLog& log, int n, const std::vector<std::pair<int, std::size_t>>& failing = {},
                                           const std::vector<int>& failingAtFinish = {}) {
    std::vector<BufferedTransformation*> sinks;
    for (int i = 0; i < n; ++i) {
        std::size_t after = SIZE_MAX;
        for (const auto& [output, bytes] : failing)
            if (output == i) after = bytes;
        const bool atFinish = std::find(failingAtFinish.begin(), failingAtFinish.end(), i) != failingAtFinish.end();
        sinks.push_back(new LoggingSink(log, i, after, atFinish));
    }
    return sinks;
}

TEST_F(ParallelOutputs, WithoutTheRequestEveryOutputIsFedFromTheCallingThreadInOutputOrder) {
    const Bytes input = RandomInput(300000);  // five calls, each worth splitting if it were asked for
    const int n = 15;
    CallLog plain, parallel;
    for (CallLog* log : {&plain, &parallel}) {
        std::vector<BufferedTransformation*> sinks = Sinks(*log, n);
        ParcelonFork fork(10, n, sinks.data(), DefaultKernel(), {&pool});
        fork.SetParallelOutputs(log == &parallel);
        test::PutAll(fork, input);
        fork.Finish();
    }
    // The same calls to every output, with the same block sizes, either way.
    for (int i = 0; i < n; ++i) EXPECT_EQ(parallel.Of(i), plain.Of(i)) << "output " << i;
    ASSERT_GT(plain.calls.size(), std::size_t{5 * n});
    // Without the request: all from this thread, and output after output in every call (the header
    // words come as two calls to each output).
    int rounds = 0, last = n - 1;
    for (std::size_t k = 0; k < plain.calls.size(); ++k) {
        EXPECT_EQ(plain.calls[k].thread, std::this_thread::get_id()) << "call " << k;
        const int output = plain.calls[k].output;
        if (output == last) continue;
        ASSERT_EQ(output, (last + 1) % n) << "call " << k;
        rounds += output == 0;
        last = output;
    }
    EXPECT_EQ(rounds, 8);  // the headers, five calls, the last group and the finish
}

// In calls of at most 65535 bytes, and in one large call, whose batch gives each output one block.
TEST_F(ParallelOutputs, TheFirstFailingOutputInOutputOrderFailsTheCallOnTheCallingThread) {
    const Bytes input = RandomInput(200000);  // four calls; every output gets one block in each
    const Bytes large = RandomInput(600000);  // one block of 60 KB for each output of 10/15
    const struct {
        int m, n;
        std::vector<std::pair<int, std::size_t>> failing;  // output, bytes it takes before it fails
        int thrower;
        bool oneCall = false;
    } cases[] = {
        {10, 15, {{11, 4}, {4, 20000}}, 11},  // 11 fails in the first call (past its header), 4 in a later one
        {10, 15, {{4, 20000}, {11, 20000}}, 4},
        {140, 210, {{209, 100}, {3, 100}, {100, 100}}, 3},
        {2, 3, {{2, 1000}}, 2},
        {10, 15, {{12, 30000}, {7, 45000}}, 7, true},  // both in the one block, 7 first in output order
        {10, 15, {{12, 30000}, {14, 70000}}, 12, true},  // 14 takes the whole block and does not fail
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.m) + "/" + std::to_string(c.n) + (c.oneCall ? " in one call" : ""));
        CallLog log;
        std::vector<BufferedTransformation*> sinks = Sinks(log, c.n, c.failing);
        ParcelonFork fork(c.m, c.n, sinks.data(), DefaultKernel(), {&pool});
        fork.SetParallelOutputs(true);
        std::string failure;
        std::thread::id caughtOn;
        try {
            if (c.oneCall) fork.PutSpan(large);
            else test::PutAll(fork, input);
        } catch (const std::runtime_error& e) {
            failure = e.what();
            caughtOn = std::this_thread::get_id();
        }
        EXPECT_EQ(failure, "output " + std::to_string(c.thrower));
        EXPECT_EQ(caughtOn, std::this_thread::get_id());
        // The outputs before the thrower got the failing call whole, as it did.
        const std::size_t calls = log.Of(c.thrower).size();
        for (int i = 0; i < c.thrower; ++i) EXPECT_EQ(log.Of(i).size(), calls) << "output " << i;
        // Nothing is still running: the log no longer grows.
        const std::size_t logged = log.calls.size();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(log.calls.size(), logged);
    }
}

TEST_F(ParallelOutputs, FinishingThrowsTheFirstFailingEnd) {
    const Bytes input = RandomInput(200000);
    CallLog log;
    std::vector<BufferedTransformation*> sinks = Sinks(log, 15, {}, {9, 5});
    ParcelonFork fork(10, 15, sinks.data(), DefaultKernel(), {&pool});
    fork.SetParallelOutputs(true);
    test::PutAll(fork, input);
    EXPECT_THROW(
        try { fork.Finish(); } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "output 5 at its end");
            throw;
        },
        std::runtime_error);
    for (int i = 0; i <= 5; ++i) EXPECT_EQ(log.Of(i).back(), "Finish") << "output " << i;
}

// A plain fork with parallel outputs: the same copies, and the error of the first failing output.
TEST_F(ParallelOutputs, APlainForkCopiesInParallelAndThrowsTheFirstFailure) {
    const Bytes input = RandomInput(100000);
    CallLog log;
    std::vector<BufferedTransformation*> sinks = Sinks(log, 12, {{10, 70000}, {6, 70000}});  // in the second call
    Fork fork(12, sinks.data());
    fork.SetParallelOutputs(true);
    EXPECT_THROW(
        try { test::PutAll(fork, input); } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "output 6");
            throw;
        },
        std::runtime_error);
    for (int i = 0; i <= 6; ++i) EXPECT_EQ(log.Of(i), (std::vector<std::string>{"PutBytes 65535", "PutBytes 34465"})) << i;
}

}  // namespace
}  // namespace parcelon
