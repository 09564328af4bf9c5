// SPDX-License-Identifier: MIT
// BackgroundOutput: blocks filled by the caller and passed on by a thread beside, or straight through.
#include "app/BackgroundOutput.h"

#include <algorithm>

namespace parcelon {

BackgroundOutput::BackgroundOutput(BufferedTransformation* attachment, WorkerPool* pool)
    : Filter(attachment), writer(pool, [this] { Serve(); }) {
    // The thread touches no block before the first is handed over, so the room may come after it starts.
    if (writer.Started())
        for (Block& block : blocks) block.bytes.reserve(BLOCK_BYTES);
}

BackgroundOutput::~BackgroundOutput() {
    ring.Close();  // a thread waiting for a block wakes to the close
    writer.Wait();
}

BackgroundOutput::Block& BackgroundOutput::Filling() {
    if (!holding) {
        filling = *ring.AwaitFree();  // only the destructor closes the ring
        holding = true;
        RethrowFailure();
    }
    return blocks[filling];
}

void BackgroundOutput::PutBytes(const byte* data, word16 length) {
    if (!writer.Started()) return attachment->PutBytes(data, length);
    while (length != 0) {
        Block& block = Filling();
        const auto n = static_cast<word16>(std::min<std::size_t>(length, BLOCK_BYTES - block.bytes.size()));
        block.bytes.insert(block.bytes.end(), data, data + n);
        data += n;
        length = static_cast<word16>(length - n);
        if (block.bytes.size() == BLOCK_BYTES) HandOver(false);
    }
}

void BackgroundOutput::HandOver(bool last) {
    blocks[filling].last = last;
    holding = false;
    ring.Filled();
}

void BackgroundOutput::Finish() {
    if (finished) return;
    finished = true;
    if (!writer.Started()) return attachment->Finish();
    Filling();
    HandOver(true);
    // Every block back with the caller means the thread has passed on the last and finished.
    ring.AwaitAllEmptied();
    RethrowFailure();
}

void BackgroundOutput::Serve() {
    for (;;) {
        const std::optional<std::size_t> next = ring.AwaitFilled();
        if (!next) return;
        Block& block = blocks[*next];
        const bool last = block.last;
        if (!failed.load(std::memory_order_relaxed)) PassOn(block);
        block.bytes.clear();
        ring.Emptied();
        if (last) return;
    }
}

void BackgroundOutput::PassOn(Block& block) {
    try {
        for (std::size_t at = 0; at < block.bytes.size(); at += 65535)
            attachment->PutBytes(block.bytes.data() + at, static_cast<word16>(std::min<std::size_t>(65535, block.bytes.size() - at)));
        if (block.last) attachment->Finish();
    } catch (...) {
        failure = std::current_exception();
        failed.store(true, std::memory_order_release);
    }
}

void BackgroundOutput::RethrowFailure() {
    // The thread stores `failed` after `failure`, and writes `failure` only once.
    if (failed.load(std::memory_order_acquire)) std::rethrow_exception(failure);
}

}  // namespace parcelon
