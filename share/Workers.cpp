// SPDX-License-Identifier: MIT
// Workers: the worker count, read from the affinity mask until set, and the pool's hand-over of tasks.
#include "parcelon/share/Workers.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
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

WorkerPool::WorkerPool(int workers) {
    threads.reserve(static_cast<std::size_t>(workers - 1));
    for (int index = 1; index < workers; ++index) threads.emplace_back([this](std::stop_token stop) { Serve(stop); });
}

WorkerPool::~WorkerPool() {
    for (std::jthread& thread : threads) thread.request_stop();
}

void WorkerPool::Run(int partCount, const std::function<void(int)>& work) {
    {
        std::lock_guard lock(mutex);
        task = &work;
        parts = partCount;
        nextPart.store(0);
        failure = nullptr;
        open = true;
        ++round;
    }
    // Only as many threads as there are parts for: waking one costs the caller a few microseconds.
    const int helpers = std::min(Size() - 1, partCount - 1);
    for (int i = 0; i < helpers; ++i) start.notify_one();
    TakeParts();
    // Every part is taken now; the threads still inside TakeParts finish theirs.
    std::unique_lock lock(mutex);
    open = false;
    done.wait(lock, [this] { return active == 0; });
    task = nullptr;
    if (failure) std::rethrow_exception(std::exchange(failure, nullptr));
}

void WorkerPool::TakeParts() {
    for (int part; (part = nextPart.fetch_add(1)) < parts;) {
        try {
            (*task)(part);
        } catch (...) {
            std::lock_guard lock(mutex);
            if (!failure) failure = std::current_exception();
        }
    }
}

void WorkerPool::Serve(std::stop_token stop) {
    unsigned long long seen = 0;
    std::unique_lock lock(mutex);
    for (;;) {
        if (!start.wait(lock, stop, [this, seen] { return round != seen; })) return;
        seen = round;
        if (!open) continue;  // woken after the caller took the last part
        ++active;
        lock.unlock();
        TakeParts();
        lock.lock();
        if (--active == 0 && !open) done.notify_one();
    }
}

}  // namespace parcelon
