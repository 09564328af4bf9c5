// SPDX-License-Identifier: MIT
// Workers: the core count, the pool's start of its threads and hand-over of tasks, and work beside.
#include "parcelon/share/Workers.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <new>
#include <system_error>
#include <utility>

namespace parcelon {

int AvailableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return std::max(1, CPU_COUNT(&set));
}

int WorkerCountFor(int asked) {
    return asked == 0 ? std::min(AvailableCores(), MAX_WORKERS) : std::clamp(asked, 1, MAX_WORKERS);
}

int DefaultWorkerCount() { return std::min(AvailableCores(), DEFAULT_WORKER_LIMIT); }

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

std::thread StartStdThread(std::function<void()> body) { return std::thread(std::move(body)); }

}  // namespace

WorkerPool::WorkerPool(Options options) : options(std::move(options)), threads(std::clamp(this->options.threads, 1, MAX_WORKERS)) {
    if (!this->options.startThread) this->options.startThread = StartStdThread;
}

WorkerPool::~WorkerPool() {
    stopping.store(true);
    for (const auto& helper : helpers) Wake(*helper);
    for (const auto& helper : helpers) helper->thread.join();
}

int WorkerPool::Size() const {
    if (!started) return threads;
    return std::min(threads, 1 + free.load());
}

void WorkerPool::StartThreads() {
    if (started) return;
    started = true;
    if (threads < 2) return;
    // One more than a run uses: the work beside takes its own.
    const int wanted = threads;
    helpers.reserve(static_cast<std::size_t>(wanted));
    // The threads start with every signal blocked, which they keep: a signal sent to the process
    // then runs its handler on a thread of the owner's, which stops where it is, never on one that
    // waits for work while the owner goes on.
    sigset_t all, before;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &before);
    try {
        while (static_cast<int>(helpers.size()) < wanted) {
            auto helper = std::make_unique<Helper>();
            Helper* const serving = helper.get();
            helper->thread = options.startThread([this, serving] { Serve(*serving); });
            helpers.push_back(std::move(helper));
        }
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    free.store(static_cast<int>(helpers.size()));
    const int missing = wanted - static_cast<int>(helpers.size());
    if (missing != 0 && options.onShortfall) options.onShortfall(missing, wanted + 1);
}

void WorkerPool::Wake(Helper& helper) {
    if (helper.sleeping.exchange(false)) helper.wake.release();
}

void WorkerPool::Run(int partCount, const std::function<void(int)>& work, int limit) {
    if (partCount <= 0) return;
    if (partCount > 1) StartThreads();
    if (partCount == 1 || helpers.empty() || running.exchange(true)) {
        // One part, no thread, or a run from within a run: all on the caller.
        std::exception_ptr first;
        for (int part = 0; part < partCount; ++part) {
            try {
                work(part);
            } catch (...) {
                if (!first) first = std::current_exception();
            }
        }
        if (first) std::rethrow_exception(first);
        return;
    }
    task = &work;
    failure = nullptr;
    failing.store(false);
    finished.store(0);
    const std::uint64_t run = RunOf(ticket.load()) + 1;
    ticket.store(RunBits(run, partCount));
    // Only the threads that there are parts for: waking one costs the caller a few microseconds.
    const int most = limit > 0 ? std::min(limit, threads) : threads;
    int wanted = std::min(most - 1, partCount - 1);
    for (const auto& helper : helpers) {
        if (wanted == 0) break;
        if (helper->lent.load()) continue;
        helper->call.store(run);
        Wake(*helper);
        --wanted;
    }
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
    running.store(false);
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
            // The first to throw keeps its exception; the caller reads it once every part has ended.
            if (!failing.exchange(true)) failure = std::current_exception();
        }
        if (finished.fetch_add(1) + 1 == parts && callerSleeping.exchange(false)) callerWake.release();
        current = ticket.load();
    }
}

bool WorkerPool::AwaitCall(Helper& helper, std::uint64_t& seen) {
    const auto called = [this, &helper, &seen] {
        return stopping.load() || helper.besideAsked.load() || helper.call.load() != seen;
    };
    while (!Watch(called)) {
        helper.sleeping.store(true);
        if (called()) {
            // Taken back, unless a waker saw it first and has given a wake to take.
            if (!helper.sleeping.exchange(false)) helper.wake.acquire();
            break;
        }
        helper.wake.acquire();
    }
    return !stopping.load();
}

void WorkerPool::Serve(Helper& helper) {
    std::uint64_t seen = 0;
    while (AwaitCall(helper, seen)) {
        if (helper.besideAsked.load()) {
            std::function<void()> work = std::move(helper.beside);
            std::binary_semaphore* const done = helper.done;
            work();
            work = nullptr;
            helper.besideAsked.store(false);
            helper.lent.store(false);
            free.fetch_add(1);
            done->release();  // the last touch of the BesideWork, which may then go
            continue;
        }
        seen = helper.call.load();
        TakeParts(RunBits(seen, 0));
    }
}

WorkerPool::Helper* WorkerPool::Lend(std::function<void()> work, std::binary_semaphore& done, bool mayTakeTheLast) {
    StartThreads();
    // Unless asked otherwise a thread for the runs stays: work beside that took the last would
    // leave them the caller alone.
    if (free.load() < (mayTakeTheLast ? 1 : 2)) return nullptr;
    for (const auto& helper : helpers) {
        if (helper->lent.load()) continue;
        helper->lent.store(true);
        free.fetch_sub(1);
        helper->beside = std::move(work);
        helper->done = &done;
        helper->besideAsked.store(true);
        Wake(*helper);
        return helper.get();
    }
    return nullptr;
}

BesideWork::BesideWork(WorkerPool* pool, std::function<void()> work, Take take) {
    if (pool && pool->Threads() > 1) started = pool->Lend(std::move(work), done, take == Take::TheLast) != nullptr;
}

void BesideWork::Wait() {
    if (!started) return;
    done.acquire();
    started = false;
}

void ForEachIndex(WorkerPool* pool, std::size_t count, const std::function<void(std::size_t)>& task) {
    const int workers = pool ? static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(pool->Size()), count)) : 1;
    if (workers < 2) {
        for (std::size_t i = 0; i < count; ++i) task(i);
        return;
    }
    // Ranges, four a worker, so that a worker held up by a long task holds up only a few others.
    const std::size_t parts = std::min<std::size_t>(count, 4 * static_cast<std::size_t>(workers));
    pool->Run(static_cast<int>(parts), [&](int part) {
        const auto p = static_cast<std::size_t>(part);
        for (std::size_t i = count * p / parts; i < count * (p + 1) / parts; ++i) task(i);
    });
}

}  // namespace parcelon
