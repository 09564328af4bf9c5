// SPDX-License-Identifier: MIT
// Fork: copying one stream to several owned outputs.
#include "parcelon/share/Fork.h"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <string>

#include "parcelon/share/Workers.h"
#include "parcelon/stream/ByteQueue.h"

namespace parcelon {
namespace {

// Ranges of outputs a thread, and the least work of one (ParallelThresholds.h).
constexpr std::size_t RANGES_PER_WORKER = parallel::PARTS_PER_THREAD;
constexpr std::size_t MIN_RANGE_WORK = parallel::FORK_RANGE_WORK;

int CheckedOutputCount(int n) {
    RequireInRange(n, 1, Fork::MAX_OUTPUTS, "Fork", "n (outputs)");
    return n;
}

}  // namespace

Fork::Fork(int n, ThreadOptions threads) : outputCount(static_cast<std::int16_t>(CheckedOutputCount(n))), outputs(n), pool(threads.pool) {
    for (auto& output : outputs) output = std::make_unique<ByteQueue>(256);
}

Fork::Fork(int n, BufferedTransformation* const* outputs, ThreadOptions threads)
    : outputCount(static_cast<std::int16_t>(CheckedOutputCount(n))), pool(threads.pool) {
    if (!outputs) throw std::invalid_argument("Fork: the array of outputs is null");
    // Once the room is reserved no emplace_back can throw, so the fork takes over all n objects or none.
    this->outputs.reserve(n);
    for (int i = 0; i < n; ++i) this->outputs.emplace_back(outputs[i]);
    // Taken over first, so that a refused array's objects are deleted with the vector as promised.
    for (int i = 0; i < n; ++i)
        if (!this->outputs[static_cast<std::size_t>(i)])
            throw std::invalid_argument("Fork: output " + std::to_string(i) + " of the array of outputs is null");
}

Fork::~Fork() {
    // Outputs that share nothing go on the pool too: a piece chain gives back buffers it wipes.
    if (!poolUsed || !parallelOutputs) return;
    const int n = outputCount;
    const int ranges = std::min(n, static_cast<int>(RANGES_PER_WORKER) * pool->Size());
    try {
        pool->Run(ranges, [this, n, ranges](int range) {
            const int first = static_cast<int>(static_cast<long long>(n) * range / ranges);
            const int last = static_cast<int>(static_cast<long long>(n) * (range + 1) / ranges);
            for (int i = first; i < last; ++i) outputs[static_cast<std::size_t>(i)].reset();
        });
    } catch (...) {
        // Nothing to report from a destructor; the outputs left go with the vector.
    }
}

WorkerPool* Fork::Pool() const { return pool && pool->Threads() > 1 ? pool : nullptr; }

void Fork::FeedOutputs(std::size_t work, const std::function<void(int, int)>& feed, int grain) {
    const int n = outputCount;
    WorkerPool* const workers = parallelOutputs && n >= 2 && work >= MIN_PARALLEL_WORK ? Pool() : nullptr;
    if (!workers) {
        feed(0, n);
        return;
    }
    poolUsed = true;
    // No range smaller than MIN_RANGE_WORK: a thread that the call need not wake stays free for
    // others on a busy machine, and holds up nothing when the system leaves it waiting for a core.
    const int wanted = static_cast<int>(std::min<std::size_t>(RANGES_PER_WORKER * static_cast<std::size_t>(workers->Size()),
                                                              work / MIN_RANGE_WORK));
    if (grain < 1 || n / grain < std::min(wanted, n)) grain = 1;  // too few outputs for whole grains
    const int grains = (n + grain - 1) / grain;
    const int ranges = std::min(wanted, grains);
    // A range stops at its first failing output, so the first failure of the first range that
    // failed is the first failure in output order.
    std::vector<std::exception_ptr> failures(static_cast<std::size_t>(ranges));
    workers->Run(ranges, [&](int range) {
        const int first = grain * static_cast<int>(static_cast<long long>(grains) * range / ranges);
        const int last = std::min(n, grain * static_cast<int>(static_cast<long long>(grains) * (range + 1) / ranges));
        try {
            if (first < last) feed(first, last);
        } catch (...) {
            failures[static_cast<std::size_t>(range)] = std::current_exception();
        }
    });
    for (const std::exception_ptr& failure : failures)
        if (failure) std::rethrow_exception(failure);
}

void Fork::SwapOutput(BufferedTransformation* next) {
    std::unique_ptr<BufferedTransformation>& output = outputs[selected];
    output->Finish();
    output->DrainTo(*next);
    output.reset(next);
}

void Fork::AppendOutput(BufferedTransformation* next) {
    if (outputs[selected]->CanAttach())
        outputs[selected]->AppendOutput(next);
    else
        SwapOutput(next);
}

void Fork::Finish() {
    EndInput();
    // Finishing may write out all that an output holds; in parallel only once a call has used the
    // pool, so that a fork whose data never wanted it does not start its threads for the end.
    FeedOutputs(poolUsed ? MIN_PARALLEL_WORK : 0, [this](int first, int last) {
        for (int i = first; i < last; ++i) outputs[static_cast<std::size_t>(i)]->Finish();
    });
}

void Fork::PutByte(byte b) {
    for (auto& output : outputs) output->PutByte(b);
}

void Fork::PutBytes(const byte* data, word16 length) {
    FeedOutputs(std::size_t{length} * static_cast<std::size_t>(outputCount), [&](int first, int last) {
        for (int i = first; i < last; ++i) outputs[static_cast<std::size_t>(i)]->PutBytes(data, length);
    });
}

void Fork::SelectOutput(int index) {
    if (index < 0 || index >= outputCount)
        throw std::out_of_range("Fork::SelectOutput: output " + std::to_string(index) + " does not exist, the fork has " +
                                std::to_string(outputCount) + " outputs");
    selected = static_cast<std::int16_t>(index);
}

}  // namespace parcelon
