// SPDX-License-Identifier: MIT
// Workers: the worker count, read from the affinity mask until set, and the pool's hand-over of tasks.
#include "parcelon/share/Workers.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <utility>

namespace parcelon {
namespace {

// 0 until SetWorkerCount is called: the default is then worked out at the first read.
std::atomic<int> chosenWorkers{0};

}  // namespace

int AvailableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return std::max(1, CPU_COUNT(&set));
}

void SetWorkerCount(int count) {
    chosenWorkers.store(count == 0 ? std::min(AvailableCores(), MAX_WORKERS) : std::clamp(count, 1, MAX_WORKERS));
}

int WorkerCount() {
    const int chosen = chosenWorkers.load();
    if (chosen != 0) return chosen;
    static const int fallback = std::min(AvailableCores(), DEFAULT_WORKER_LIMIT);
    return fallback;
}

namespace {

// How long a thread watches for the next run, or the caller for the end of its parts, before it
// sleeps: longer than the caller's own work between two batches of a split.
constexpr auto WATCH_TIME = std::chrono::microseconds(100);

constexpr std::uint64_t RunBits(std::uint64_t run, int parts) { return run << 32 | static_cast<std::uint64_t>(parts) << 16; }
constexpr std::uint64_t RunOf(std::uint64_t ticket) { return ticket >> 32; }
constexpr int PartsOf(std::uint64_t ticket) { return static_cast<int>(ticket >> 16 & 0xFFFF); }
constexpr int NextOf(std::uint64_t ticket) { return static_cast<int>(ticket & 0xFFFF); }

void Pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

// Watches until done() holds or WATCH_TIME has gone by; returns done(). After the first few
// microseconds it offers its core to any other thread waiting for one at every look.
template <typename Done>
bool Watch(Done done) {
    for (int i = 0; i < 256; ++i) {
        if (done()) return true;
        Pause();
    }
    const auto until = std::chrono::steady_clock::now() + WATCH_TIME;
    for (;;) {
        for (int i = 0; i < 8; ++i) {
            if (done()) return true;
            std::this_thread::yield();
        }
        if (std::chrono::steady_clock::now() >= until) return done();
    }
}

}  // namespace

WorkerPool::WorkerPool(int workers) {
    helpers.reserve(static_cast<std::size_t>(workers - 1));
    for (int index = 1; index < workers; ++index) {
        helpers.push_back(std::make_unique<Helper>());
        Helper* const helper = helpers.back().get();
        helper->thread = std::thread([this, helper, index] { Serve(*helper, index); });
    }
}

WorkerPool::~WorkerPool() {
    stopping.store(true);
    for (const auto& helper : helpers)
        if (helper->sleeping.exchange(false)) helper->wake.release();
    for (const auto& helper : helpers) helper->thread.join();
}

void WorkerPool::Run(int partCount, const std::function<void(int)>& work) {
    if (partCount <= 0) return;
    task = &work;
    failure = nullptr;
    finished.store(0);
    const std::uint64_t run = RunOf(ticket.load()) + 1;
    ticket.store(RunBits(run, partCount));
    // Only the threads that there are parts for: waking one costs the caller a few microseconds.
    const int wanted = std::min(Size() - 1, partCount - 1);
    for (int i = 0; i < wanted; ++i)
        if (helpers[static_cast<std::size_t>(i)]->sleeping.exchange(false)) helpers[static_cast<std::size_t>(i)]->wake.release();
    TakeParts(RunBits(run, partCount));
    // Every part is taken now; the threads still in theirs finish them.
    const auto allEnded = [this, partCount] { return finished.load() == partCount; };
    while (!Watch(allEnded)) {
        callerSleeping.store(true);
        // The last part to end wakes the caller only if it saw it asleep; a wake left over from an
        // earlier run only costs one more look.
        if (allEnded()) {
            if (!callerSleeping.exchange(false)) callerWake.acquire();
            break;
        }
        callerWake.acquire();
    }
    task = nullptr;
    if (failure) std::rethrow_exception(std::exchange(failure, nullptr));
}

void WorkerPool::TakeParts(std::uint64_t seen) {
    std::uint64_t current = ticket.load();
    while (RunOf(current) == RunOf(seen) && NextOf(current) < PartsOf(current)) {
        if (!ticket.compare_exchange_weak(current, current + 1)) continue;
        const int parts = PartsOf(current);
        try {
            (*task)(NextOf(current));
        } catch (...) {
            std::lock_guard lock(failureLock);
            if (!failure) failure = std::current_exception();
        }
        if (finished.fetch_add(1) + 1 == parts && callerSleeping.exchange(false)) callerWake.release();
        current = ticket.load();
    }
}

bool WorkerPool::AwaitRun(Helper& helper, int index, std::uint64_t& seen) {
    // A run of P parts wants helpers 1 to P - 1.
    const auto wanted = [this, index, &seen] {
        const std::uint64_t now = ticket.load();
        return stopping.load() || (RunOf(now) != RunOf(seen) && index < PartsOf(now));
    };
    while (!Watch(wanted)) {
        helper.sleeping.store(true);
        if (wanted()) {
            // Taken back, unless Run or the destructor saw it first and has given a wake to take.
            if (!helper.sleeping.exchange(false)) helper.wake.acquire();
            break;
        }
        helper.wake.acquire();
    }
    if (stopping.load()) return false;
    seen = ticket.load();
    return true;
}

void WorkerPool::Serve(Helper& helper, int index) {
    std::uint64_t seen = 0;
    while (AwaitRun(helper, index, seen)) TakeParts(seen);
}

void ForEachIndex(std::size_t count, const std::function<void(std::size_t)>& task) {
    const auto workers = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(WorkerCount()), count));
    if (workers < 2) {
        for (std::size_t i = 0; i < count; ++i) task(i);
        return;
    }
    WorkerPool pool(workers);
    // Ranges, four a worker, so that a worker held up by a long task holds up only a few others.
    const std::size_t parts = std::min<std::size_t>(count, 4 * static_cast<std::size_t>(workers));
    pool.Run(static_cast<int>(parts), [&](int part) {
        const auto p = static_cast<std::size_t>(part);
        for (std::size_t i = count * p / parts; i < count * (p + 1) / parts; ++i) task(i);
    });
}

}  // namespace parcelon
