// SPDX-License-Identifier: MIT
// BackgroundOutput: a filter that runs the chain after it (a file's writes and checksum) on a
// thread beside the run's pool, so that the thread that feeds it goes on with the next bytes.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <exception>
#include <vector>

#include "parcelon/share/SlotRing.h"
#include "parcelon/share/Workers.h"
#include "parcelon/stream/Filter.h"

namespace parcelon {

// Gathers what it is given into blocks of BLOCK_BYTES and passes each full block on to its
// attachment from a thread the pool lends it, while the caller fills the next: the attachment sees
// the same bytes in the same order, in calls of at most 65535 bytes, and touches nothing the caller
// does. Finish passes on the rest, finishes the attachment there and returns once that is done, so
// that what the attachment tallies may be read afterwards. An exception of the attachment is thrown
// again on the calling thread, by the next PutBytes that hands a block over or by Finish; the bytes
// after it are dropped. Destroyed unfinished, it stops the thread and drops what it holds. Without a
// pool, or when the pool has no thread to spare, everything goes straight through on the caller's
// thread. Owns its blocks and the attachment, which becomes owned by this filter; borrows the pool.
class BackgroundOutput : public Filter {
public:
    static constexpr std::size_t BLOCK_BYTES = std::size_t{1} << 20;

    BackgroundOutput(BufferedTransformation* attachment, WorkerPool* pool);
    ~BackgroundOutput() override;
    BackgroundOutput(const BackgroundOutput&) = delete;
    BackgroundOutput& operator=(const BackgroundOutput&) = delete;

    void PutByte(byte b) override { PutBytes(&b, 1); }
    void PutBytes(const byte* data, word16 length) override;
    void Finish() override;
    // Whether the attachment runs on a thread of its own.
    bool Beside() const { return writer.Started(); }

private:
    // Blocks in turn: the caller fills one while the thread passes on the others.
    static constexpr std::size_t BLOCKS = 3;
    struct Block {
        std::vector<byte> bytes;
        bool last = false;  // the end of input follows its bytes
    };

    // The block the caller fills, waited for when the thread still holds every block.
    Block& Filling();
    // Hands the filling block to the thread.
    void HandOver(bool last);
    void Serve();
    void PassOn(Block& block);
    void RethrowFailure();

    std::array<Block, BLOCKS> blocks;
    std::size_t filling = 0;  // the block the caller holds, when it holds one
    bool holding = false;     // whether the caller holds blocks[filling]
    bool finished = false;
    SlotRing ring{BLOCKS};
    std::exception_ptr failure;  // the attachment's first exception, set by the thread
    std::atomic<bool> failed{false};
    BesideWork writer;  // last: started once the rest is there, and ended before it goes
};

}  // namespace parcelon
