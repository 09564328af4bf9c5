// SPDX-License-Identifier: MIT
// Workers: the library's worker count, the one setting that says how many threads a run may use,
// and WorkerPool, the threads over which one fork or join splits its matrix products.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <semaphore>
#include <thread>
#include <vector>

namespace parcelon {

// The most workers a run may ask for, and the most it gets without asking.
constexpr int MAX_WORKERS = 64;
constexpr int DEFAULT_WORKER_LIMIT = 16;

// The cores this process may run on (its affinity mask, so that taskset limits it), at least 1.
int AvailableCores();

// Sets the worker count for the forks and joins made from now on: 1 means one thread (no worker
// threads at all), 0 all the cores the process may run on; any count is held to 1..MAX_WORKERS.
// Until it is set the count is AvailableCores(), at most DEFAULT_WORKER_LIMIT.
void SetWorkerCount(int count);
// The worker count; safe to read from any thread.
int WorkerCount();

// Calls task(i) once for every i below count: with WorkerCount() above 1 and two tasks or more, on
// the workers of a pool made for the call, each taking ranges of indices; else in order on the
// calling thread. Every task has ended when it returns; an exception of a task is thrown again here
// (one of them when several throw). For tasks that share nothing, such as the checks of files.
void ForEachIndex(std::size_t count, const std::function<void(std::size_t)>& task);

// workers - 1 threads that wait for tasks, and the calling thread. Run hands out the parts of one
// task to whichever of them is free, the calling thread included, so that a thread that the system
// has not woken yet only takes fewer parts; it returns when every part has ended, so the work it
// splits is done when it returns, as on one thread. A run of P parts involves the caller and the
// first P - 1 threads only. Between runs a thread watches for the next one for a fraction of a
// millisecond before it sleeps, and the caller likewise for the end of its parts, so that a run
// that follows closely costs no system call. The pool owns its threads, which end with it.
// One caller at a time: a fork or a join owns its pool.
class WorkerPool {
public:
    // Requires 2 <= workers <= MAX_WORKERS.
    explicit WorkerPool(int workers);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    int Size() const { return static_cast<int>(helpers.size()) + 1; }

    // Calls task(part) once for every part below parts (at most 65535), on any of the workers. An exception thrown
    // by a part is thrown again here, after all parts have ended (one of them when several throw).
    void Run(int parts, const std::function<void(int)>& task);

private:
    // One thread of the pool, and the semaphore it sleeps on.
    struct Helper {
        std::atomic<bool> sleeping{false};
        std::counting_semaphore<> wake{0};
        std::thread thread;
    };

    void Serve(Helper& helper, int index);
    // Waits for a run that wants helper index, or for the end; returns false at the end.
    bool AwaitRun(Helper& helper, int index, std::uint64_t& seen);
    // Takes parts of the run that ticket names until none is left.
    void TakeParts(std::uint64_t ticket);

    // The run being handed out: its number (high 32 bits), its part count (next 16) and the next
    // part to take (low 16), in one word, so that a thread that comes late to a run it saw can
    // never take a part of the next.
    std::atomic<std::uint64_t> ticket{0};
    const std::function<void(int)>* task = nullptr;  // borrowed for the length of one Run
    std::atomic<int> finished{0};                    // parts of the current run that have ended
    std::atomic<bool> callerSleeping{false};
    std::counting_semaphore<> callerWake{0};
    std::atomic<bool> stopping{false};
    std::mutex failureLock;
    std::exception_ptr failure;
    std::vector<std::unique_ptr<Helper>> helpers;  // last: they are joined before the rest goes
};

}  // namespace parcelon
