// SPDX-License-Identifier: MIT
// Fork: one input copied to a fixed number of outputs, one of which is read and attached to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "parcelon/share/ParallelThresholds.h"
#include "parcelon/share/ThreadOptions.h"
#include "parcelon/stream/BufferedTransformation.h"

namespace parcelon {

// Everything put into a fork goes to every output in output order, and finishing the fork finishes
// every output. The read side and the attach operations refer to the selected output only (output 0
// unless SelectOutput chose another). The fork owns its outputs and destroys them with itself (with
// parallel outputs, on the pool once a call has used it); the pool of its ThreadOptions is borrowed.
class Fork : public BufferedTransformation {
public:
    // Outputs are counted and numbered in 16 bits.
    static constexpr int MAX_OUTPUTS = 32767;

    // n outputs of its own, each a ByteQueue of 256-byte nodes. Throws std::invalid_argument unless
    // 1 <= n <= MAX_OUTPUTS, or when outputs or one of its first n objects is null.
    explicit Fork(int n, ThreadOptions threads = {});
    // The n objects of outputs become owned by the fork; the array itself stays the caller's.
    Fork(int n, BufferedTransformation* const* outputs, ThreadOptions threads = {});
    ~Fork() override;

    // The caller's word that its outputs share nothing (no object, file or state that two of them
    // could touch at once), so that a large call may feed different outputs on different threads of
    // the pool of its ThreadOptions. Each output still receives the same bytes in the same blocks
    // and in order, and every call has fed every output before it returns. When outputs throw, the
    // call throws the exception of the first of them in output order, on the calling thread, once
    // every thread has let go of the outputs; the outputs before it have been fed, those after it
    // perhaps not, as on one thread. Off until asked for: then every output is fed from the calling
    // thread, one after another in output order.
    void SetParallelOutputs(bool parallel) { parallelOutputs = parallel; }
    bool ParallelOutputs() const { return parallelOutputs; }

    word32 PendingCount() const override { return outputs[static_cast<std::size_t>(selected)]->PendingCount(); }
    bool CanAttach() const override { return true; }
    // Finishes the selected output, drains it into next and destroys it; next becomes owned by the fork.
    void SwapOutput(BufferedTransformation* next) override;
    // Hands next to the far end of the selected branch; next becomes owned there.
    void AppendOutput(BufferedTransformation* next) override;
    // This fork's EndInput(), then Finish() of every output in index order.
    void Finish() override;
    void PutByte(byte b) override;
    void PutBytes(const byte* data, word16 length) override;
    word16 TakeByte(byte& out) override { return outputs[static_cast<std::size_t>(selected)]->TakeByte(out); }
    word16 TakeBytes(byte* buffer, word16 max) override { return outputs[static_cast<std::size_t>(selected)]->TakeBytes(buffer, max); }

    // Throws std::out_of_range for an index outside 0..n-1.
    void SelectOutput(int index);
    int OutputCount() const { return outputCount; }

    // The bytes that all the outputs of one call must take together before the call feeds them on
    // several threads (parallel::FORK_WORK, with its measurement).
    static constexpr std::size_t MIN_PARALLEL_WORK = parallel::FORK_WORK;

protected:
    BufferedTransformation& Output(int index) { return *outputs[static_cast<std::size_t>(index)]; }

    // Calls feed(first, last) for ranges of outputs that together cover each output once; feed
    // takes outputs first..last - 1 in index order. With parallel outputs, more than one worker and
    // work (in bytes through the outputs, see MIN_PARALLEL_WORK) enough, the ranges go to the
    // threads of the fork's pool, each range starting at a multiple of grain where there are enough
    // outputs for it; otherwise feed(0, n) runs on the calling thread. Returns when every range has
    // ended; the first exception in output order is then thrown again.
    void FeedOutputs(std::size_t work, const std::function<void(int first, int last)>& feed, int grain = 1);
    // The pool of the fork's ThreadOptions; null without one, or with one of a single thread.
    WorkerPool* Pool() const;

private:
    std::int16_t outputCount;
    std::vector<std::unique_ptr<BufferedTransformation>> outputs;
    std::int16_t selected = 0;
    bool parallelOutputs = false;
    WorkerPool* pool;       // borrowed; null on the calling thread alone
    bool poolUsed = false;  // a call has fed the outputs on the pool
};

}  // namespace parcelon
