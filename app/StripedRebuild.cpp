// SPDX-License-Identifier: MIT
// JoinInStripes: the choice of the striped join, its pool, and the thread of the symbols' decoding.
#include "app/StripedRebuild.h"

#include <algorithm>

#include "app/BackgroundOutput.h"
#include "app/ParallelProduce.h"
#include "parcelon/piece/StripedJoin.h"
#include "parcelon/share/Workers.h"

namespace parcelon {
int StripeWorkers(std::uint64_t stripes, int threads) {
    // The two beside are left their threads: at 140 of 210 pieces, 15 threads, 0.084 s with stripes
    // on 15, 0.074 s on 13.
    const int others = 2;
    return static_cast<int>(std::clamp<std::uint64_t>(stripes, 2, static_cast<std::uint64_t>(std::max(2, threads - others))));
}

bool CanJoinInStripes(const std::vector<const PieceCheck*>& pieces, std::uint64_t dataLength, const WorkerPool* pool) {
    if (!pool || pool->Threads() < 2 || !StripedJoin::LaidOutAlike(pieces, dataLength)) return false;
    std::uint64_t text = 0;
    for (const PieceCheck* piece : pieces) text += TextLength(piece->text);
    return text >= SourceRounds::MIN_PARALLEL_TEXT;
}

StripedJoinResult JoinInStripes(const std::vector<const PieceCheck*>& pieces, BufferedTransformation* output, WorkerPool& pool) {
    auto* decoding = new SymbolWordsDecoder(output);
    // The symbols of a round are decoded into the output on a thread beside while the pool
    // rebuilds the next round.
    BackgroundOutput decoded(decoding, &pool);
    StripedJoin join(pieces, &pool);
    join.Run(pool, decoded, StripeWorkers(join.Stripes(), pool.Threads()));
    decoded.Finish();
    return {decoding->Complete(), join.DataLength(), join.Lines()};
}

}  // namespace parcelon
