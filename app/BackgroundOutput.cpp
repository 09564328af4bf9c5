// SPDX-License-Identifier: MIT
// BackgroundOutput: blocks filled by the caller and passed on by the output's own thread.
#include "app/BackgroundOutput.h"

#include <algorithm>

namespace parcelon {

BackgroundOutput::BackgroundOutput(BufferedTransformation* attachment) : Filter(attachment) {
    for (Block& block : blocks) block.bytes.reserve(BLOCK_BYTES);
    thread = std::jthread([this](std::stop_token stop) { Serve(stop); });
}

BackgroundOutput::~BackgroundOutput() {
    thread.request_stop();
    ready.release();  // a thread waiting for a block wakes to the stop
    thread.join();
}

BackgroundOutput::Block& BackgroundOutput::Filling() {
    if (!holding) {
        free.acquire();
        holding = true;
        RethrowFailure();
    }
    return blocks[filling];
}

void BackgroundOutput::PutBytes(const byte* data, word16 length) {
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
    filling = (filling + 1) % BLOCKS;
    ready.release();
}

void BackgroundOutput::Finish() {
    if (finished) return;
    finished = true;
    Filling();
    HandOver(true);
    // Every block back with the caller means the thread has passed on the last and finished.
    for (std::size_t k = 0; k < BLOCKS; ++k) free.acquire();
    for (std::size_t k = 0; k < BLOCKS; ++k) free.release();
    RethrowFailure();
}

void BackgroundOutput::Serve(std::stop_token stop) {
    for (std::size_t next = 0;; next = (next + 1) % BLOCKS) {
        ready.acquire();
        if (stop.stop_requested()) return;
        Block& block = blocks[next];
        const bool last = block.last;
        if (!failed.load(std::memory_order_relaxed)) PassOn(block);
        block.bytes.clear();
        free.release();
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
