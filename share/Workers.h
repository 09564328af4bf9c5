// SPDX-License-Identifier: MIT
// Workers: the library's worker count, the one setting that says how many threads a run may use,
// and WorkerPool, the threads over which one fork or join splits its matrix products.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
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

// workers - 1 threads that wait for tasks, and the calling thread. Run hands out the parts of one
// task to whichever of them is free, the calling thread included, so that a thread that the system
// has not woken yet only takes fewer parts; it returns when every part has ended, so the work it
// splits is done when it returns, as on one thread. The pool owns its threads, which end with it.
// One caller at a time: a fork or a join owns its pool.
class WorkerPool {
public:
    // Requires 2 <= workers <= MAX_WORKERS.
    explicit WorkerPool(int workers);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    int Size() const { return static_cast<int>(threads.size()) + 1; }

    // Calls task(part) once for every part below parts, on any of the workers. An exception thrown
    // by a part is thrown again here, after all parts have ended (one of them when several throw).
    void Run(int parts, const std::function<void(int)>& task);

private:
    void Serve(std::stop_token stop);
    // Takes parts until none is left.
    void TakeParts();

    std::mutex mutex;
    std::condition_variable_any start;
    std::condition_variable done;
    const std::function<void(int)>* task = nullptr;  // borrowed for the length of one Run
    int parts = 0;
    std::atomic<int> nextPart{0};
    bool open = false;               // the Run's parts may still be taken
    int active = 0;                  // worker threads inside TakeParts
    unsigned long long round = 0;    // counts the Runs, so that each thread looks at each task once
    std::exception_ptr failure;
    std::vector<std::jthread> threads;  // last: they stop and are joined before the rest goes
};

}  // namespace parcelon
