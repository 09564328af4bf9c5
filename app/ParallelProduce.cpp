// SPDX-License-Identifier: MIT
// SourceRounds: round robin over the sources of a join, on one thread or in rounds on a pool.
#include "app/ParallelProduce.h"

#include <algorithm>
#include <exception>

namespace parcelon {

void HeldOutput::Release() {
    for (std::size_t at = 0; at < held.size();) {
        const auto length = static_cast<word16>(std::min<std::size_t>(held.size() - at, 0xFFFF));
        attachment->PutBytes(held.data() + at, length);
        at += length;
    }
    held.clear();
    if (finished && !released) {
        released = true;
        attachment->Finish();
    }
}

SourceRounds::SourceRounds(int sources, std::uint64_t textEach, WorkerPool* workers, std::uint64_t minParallelText,
                           int minSources) {
    if (workers && workers->Threads() > 1 && sources > 1 && sources >= minSources &&
        static_cast<std::uint64_t>(sources) * textEach >= minParallelText) {
        pool = workers;
        width = std::min(workers->Threads(), sources);
    }
}

BufferedTransformation* SourceRounds::End(BufferedTransformation* destination) {
    if (!pool) return destination;
    held.push_back(new HeldOutput(destination));
    return held.back();
}

void SourceRounds::ProduceAll(const std::vector<std::unique_ptr<Source>>& sources) {
    if (pool) return ProduceInRounds(sources);
    // Round robin keeps the join's queues short: every piece has the same length.
    for (bool more = true; more;) {
        more = false;
        for (const auto& source : sources) more |= source->Produce(TEXT_STEP) != 0;
    }
    for (const auto& source : sources) source->Finish();
}

void SourceRounds::ProduceInRounds(const std::vector<std::unique_ptr<Source>>& sources) {
    const std::size_t count = sources.size();
    // A share of the round well above TEXT_STEP, so that a part outweighs handing it out, in calls
    // of at most 48 KiB: a line (at most 4 KiB) more may come on top, which keeps a call below 65536.
    const std::size_t share = std::max<std::size_t>(ROUND_BYTES / count, TEXT_STEP);
    const auto produce = [share](Source& source) {
        std::size_t produced = 0;
        for (word16 n = 1; n != 0 && produced < share; produced += n)
            n = source.Produce(static_cast<word16>(std::min<std::size_t>(share - produced, 0xC000)));
        return produced;
    };
    std::vector<char> ended(count, 0);
    std::vector<std::exception_ptr> failures(count);
    std::size_t left = count;
    while (left != 0) {
        pool->Run(static_cast<int>(count), [&](int part) {
            const auto i = static_cast<std::size_t>(part);
            if (ended[i]) return;
            try {
                if (produce(*sources[i]) < share) {
                    sources[i]->Finish();
                    ended[i] = 1;
                }
            } catch (...) {
                failures[i] = std::current_exception();
            }
        }, width);
        for (const std::exception_ptr& failure : failures)
            if (failure) std::rethrow_exception(failure);
        for (HeldOutput* output : held) output->Release();
        left = static_cast<std::size_t>(std::count(ended.begin(), ended.end(), 0));
    }
}

}  // namespace parcelon
