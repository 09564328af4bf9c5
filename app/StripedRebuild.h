// SPDX-License-Identifier: MIT
// JoinInStripes: when a rebuild goes in stripes, on how many workers, and on which thread the
// symbols become the file.
#pragma once

#include <cstdint>
#include <vector>

#include "parcelon/piece/PieceCheck.h"
#include "parcelon/share/Workers.h"
#include "parcelon/stream/BufferedTransformation.h"

namespace parcelon {

// Whether the pieces (borrowed) are joined in stripes: with a pool of more than one thread, when they are
// laid out alike as parcelon writes them (StripedJoin::LaidOutAlike, dataLength as there), with
// enough text for a pool to pay. Only their sizes are read.
bool CanJoinInStripes(const std::vector<const PieceCheck*>& pieces, std::uint64_t dataLength, const WorkerPool* pool);

// The threads that take stripes in a run of `threads` threads (-j): the symbols' decoding and the
// file's writes have a thread each beside them, so the stripes take threads - 2 of them, but two at
// least, and no more than there are stripes.
int StripeWorkers(std::uint64_t stripes, int threads);

// What a join in stripes found: whether the stream's end marker was read, and the pieces' data
// length and data lines, which the checks of pieces whose headers alone were read then take.
struct StripedJoinResult {
    bool complete = false;
    std::uint64_t dataLength = 0;
    std::uint64_t lines = 0;
};

// Joins the pieces (borrowed) with a StripedJoin on the run's pool (borrowed), the symbols decoded
// into output (which becomes owned here, and is finished at the end) on a thread the pool lends. Throws
// PieceRejected (output may then hold part of the file) when a piece is not what its size promised
// or cannot be read, and the output's own exceptions.
StripedJoinResult JoinInStripes(const std::vector<const PieceCheck*>& pieces, BufferedTransformation* output, WorkerPool& pool);

}  // namespace parcelon
