// SPDX-License-Identifier: MIT
// SourceRounds: the sources of one join produced to their ends in turn, read and decoded on the
// workers of a pool when there are several, and fed to the join from the calling thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "parcelon/share/ParallelThresholds.h"
#include "parcelon/share/Workers.h"
#include "parcelon/stream/Filter.h"

namespace parcelon {

// Holds what it is given until Release passes it on, so that a worker can run the chain before it
// while the calling thread alone touches what comes after (a join's interface). Finish is held back
// the same way. The attachment becomes owned by this filter.
class HeldOutput : public Filter {
public:
    explicit HeldOutput(BufferedTransformation* attachment) : Filter(attachment) {}

    void PutByte(byte b) override { held.push_back(b); }
    void PutBytes(const byte* data, word16 length) override { held.insert(held.end(), data, data + length); }
    void Finish() override { finished = true; }

    // Passes on what was held, then the end of input once it has come. Keeps the room for the next round.
    void Release();

private:
    std::vector<byte> held;
    bool finished = false;
    bool released = false;
};

// Produces a set of sources to their ends. With one worker, or too few sources or too little to read
// for a pool to pay, round robin on the calling thread, every source by TEXT_STEP at a time, and each
// finished once all have ended. Otherwise in rounds: the threads of the pool (borrowed) each take sources
// and produce them by an equal share of ROUND_BYTES into the HeldOutput at the end of their chains
// (borrowed, as the chains own them), finishing those that ended; then the calling thread releases
// every held output in source order. The held outputs take at most ROUND_BYTES, or TEXT_STEP and a
// line for each source when that is more.
class SourceRounds {
public:
    // Bytes each source produces per Produce call on one thread: it keeps a join's queues short.
    static constexpr word16 TEXT_STEP = 4096;
    // The text that all sources of one round produce together, at most.
    static constexpr std::size_t ROUND_BYTES = std::size_t{1} << 20;
    // The least text over all sources, and the fewest sources, for rounds on the pool
    // (ParallelThresholds.h, with their measurements).
    static constexpr std::uint64_t MIN_PARALLEL_TEXT = parallel::JOIN_TEXT;
    static constexpr int MIN_PARALLEL_SOURCES = parallel::JOIN_SOURCES;

    // For `sources` sources of about `textEach` bytes of text each; on the pool's threads, at most
    // one a source, when it has several and there are several sources, at least minSources, that
    // make at least minParallelText together.
    SourceRounds(int sources, std::uint64_t textEach, WorkerPool* pool, std::uint64_t minParallelText = MIN_PARALLEL_TEXT,
                 int minSources = MIN_PARALLEL_SOURCES);

    // The end of the next source's chain, to give to that source: destination itself on one thread,
    // else a HeldOutput in front of it. destination becomes owned by the chain.
    BufferedTransformation* End(BufferedTransformation* destination);

    // Produces every source to its end and finishes it; the sources are those whose chains end in
    // End's outputs, in the same order. The first exception in source order of a round (a read error,
    // a rejected piece) is thrown again here, on the calling thread, once no worker runs; nothing of
    // that round is passed on then.
    void ProduceAll(const std::vector<std::unique_ptr<Source>>& sources);

private:
    void ProduceInRounds(const std::vector<std::unique_ptr<Source>>& sources);

    WorkerPool* pool = nullptr;  // null on one thread
    int width = 1;               // the threads a round uses
    std::vector<HeldOutput*> held;     // borrowed from the chains
};

}  // namespace parcelon
