// SPDX-License-Identifier: MIT
// Workers: WorkerPool, the one set of threads a run may use, which its owner lends to the forks,
// joins and readers that split their work; the work that runs beside it; and the core count.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <semaphore>
#include <thread>
#include <vector>

namespace parcelon {

// The most threads a run may ask for, and the most it gets without asking.
constexpr int MAX_WORKERS = 64;
constexpr int DEFAULT_WORKER_LIMIT = 16;

// The cores this process may run on (its affinity mask, so that taskset limits it), at least 1.
int AvailableCores();
// A run's thread count as asked for: 0 means every core the process may run on; any count is held
// to 1..MAX_WORKERS.
int WorkerCountFor(int asked);
// The thread count of a run that does not ask: AvailableCores(), at most DEFAULT_WORKER_LIMIT.
int DefaultWorkerCount();

// Starts a thread that runs body, as the std::thread constructor does, and throws what it throws
// (std::system_error) when the system gives no thread.
using ThreadStarter = std::function<std::thread(std::function<void()> body)>;

// The threads of one run: the calling thread and up to `threads` threads of its own, started when
// the first work wants them, each taking parts of a Run or work beside the runs (BesideWork).
//
// Run hands out the parts of one task to the calling thread and the pool's threads that are not
// working beside, at most `threads` in all; it returns when every part has ended, so the work it
// splits is done when it returns, as on one thread. A run of P parts involves the caller and at
// most P - 1 threads. Between runs a thread watches for the next one for a fraction of a
// millisecond before it sleeps, and the caller likewise for the end of its parts, so that a run that
// follows closely costs no system call. With one thread the pool starts none and everything runs on
// the caller; with more it starts one more than a run uses, so that one piece of work beside (a
// reader ahead, a writer behind) takes nothing from the runs: with the caller, threads + 1 at most.
//
// A thread that cannot be started is not fatal: the pool goes on with those it has, down to the
// caller alone, tries no more, and tells onShortfall once. The parts and their results are the
// same whatever the threads. Runs and the lending of threads come from one owner thread; a Run
// called while another is under way (from one of its parts) runs on its caller alone. The pool owns
// its threads, which end with it; every BesideWork must have ended first.
class WorkerPool {
public:
    struct Options {
        int threads = 1;  // the most threads a run uses, the caller among them: 1..MAX_WORKERS
        // How each thread is started; empty for std::thread. A test's may fail, as the system may.
        ThreadStarter startThread;
        // Told once, when `missing` of the `wanted` threads of the pool (the caller among them)
        // could not be started; wanted - missing go on.
        std::function<void(int missing, int wanted)> onShortfall;
    };

    explicit WorkerPool(Options options);
    // A pool whose runs use `threads` threads.
    explicit WorkerPool(int threads) : WorkerPool(Options{threads, {}, {}}) {}
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // The threads a run may use, the caller among them, as asked for.
    int Threads() const { return threads; }
    // The threads the next run would use: Threads() until the pool has started its own, then as
    // many as it has and are not working beside, at most Threads().
    int Size() const;

    // Calls task(part) once for every part below parts (at most 65535), on any of the threads, at
    // most `limit` of them when limit is above 0. An exception thrown by a part is thrown again here,
    // after all parts have ended (one of them when several throw).
    void Run(int parts, const std::function<void(int)>& task, int limit = 0);

private:
    friend class BesideWork;

    // One thread of the pool, what it is asked to do, and the semaphore it sleeps on.
    struct Helper {
        std::atomic<bool> sleeping{false};
        std::counting_semaphore<> wake{0};
        std::atomic<std::uint64_t> call{0};  // the run it is asked to take parts of
        // Work beside the runs, set by the owner while it is lent; `done` is released when it ends.
        std::atomic<bool> lent{false};
        std::atomic<bool> besideAsked{false};
        std::function<void()> beside;
        std::binary_semaphore* done = nullptr;
        std::thread thread;
    };

    // Starts the threads, once; the first that fails ends the starting.
    void StartThreads();
    void Wake(Helper& helper);
    void Serve(Helper& helper);
    // Waits for a run or work beside for helper, or for the end; returns false at the end.
    bool AwaitCall(Helper& helper, std::uint64_t& seen);
    // Takes parts of the run that ticket names until none is left.
    void TakeParts(std::uint64_t ticket);
    // A helper that is free for work beside, leaving one at least for the runs unless it may take
    // the last; null when none is.
    Helper* Lend(std::function<void()> work, std::binary_semaphore& done, bool mayTakeTheLast);

    Options options;
    const int threads;
    bool started = false;
    std::atomic<int> free{0};  // threads started and not lent
    // The run being handed out: its number (high 32 bits), its part count (next 16) and the next
    // part to take (low 16), in one word, so that a thread that comes late to a run it saw can
    // never take a part of the next.
    std::atomic<std::uint64_t> ticket{0};
    std::atomic<bool> running{false};
    const std::function<void(int)>* task = nullptr;  // borrowed for the length of one Run
    std::atomic<int> finished{0};                    // parts of the current run that have ended
    std::atomic<bool> callerSleeping{false};
    std::counting_semaphore<> callerWake{0};
    std::atomic<bool> stopping{false};
    std::atomic<bool> failing{false};  // a part of the current run has thrown, and set failure
    std::exception_ptr failure;
    std::vector<std::unique_ptr<Helper>> helpers;  // last: they are joined before the rest goes
};

// Work that runs on a thread of a pool beside its runs, from construction until it returns: the
// reader that reads ahead, the writer that writes behind. Without a pool, or when the pool has no
// thread to spare, nothing is started and Started() is false: the owner then does the work itself
// on its own thread. A thread is spare while the runs keep one besides the caller; work that is
// worth more than that thread may take the last (TakeTheLast), the runs then having the caller
// alone until it ends. The destructor waits for the work's end. The work must not throw. Borrows
// the pool, which must outlive it.
class BesideWork {
public:
    enum class Take { Spare, TheLast };

    BesideWork(WorkerPool* pool, std::function<void()> work, Take take = Take::Spare);
    ~BesideWork() { Wait(); }
    BesideWork(const BesideWork&) = delete;
    BesideWork& operator=(const BesideWork&) = delete;

    bool Started() const { return started; }
    // Returns once the work has ended (at once when it never started).
    void Wait();

private:
    std::binary_semaphore done{0};
    bool started = false;
};

// Calls task(i) once for every i below count: with a pool of more than one thread and two tasks or
// more, on its threads, each taking ranges of indices; else in order on the calling thread. Every
// task has ended when it returns; an exception of a task is thrown again here (one of them when
// several throw). For tasks that share nothing, such as the checks of files. The pool is borrowed.
void ForEachIndex(WorkerPool* pool, std::size_t count, const std::function<void(std::size_t)>& task);

}  // namespace parcelon
