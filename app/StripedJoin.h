// SPDX-License-Identifier: MIT
// JoinInStripes: a rebuild from pieces that are laid out as parcelon writes them, read, checked and
// multiplied a stripe of lines of every piece at a time on the workers of a pool.
#pragma once

#include <cstdint>
#include <vector>

#include "parcelon/piece/PieceCheck.h"
#include "parcelon/share/Workers.h"
#include "parcelon/stream/BufferedTransformation.h"

namespace parcelon {

// Whether the pieces (borrowed) can be joined in stripes: with a pool of more than one thread, at least
// MIN_STRIPED_PIECES of them, every one a whole file of its own whose size is that of the piece
// parcelon writes for its header and one data length that all share (dataLength itself unless it is
// 0), with enough text for a pool to pay. Only their sizes are read.
bool CanJoinInStripes(const std::vector<const PieceCheck*>& pieces, std::uint64_t dataLength, const WorkerPool* pool);

// What a join in stripes found: whether the stream's end marker was read, and the pieces' data
// length and data lines, which the checks of pieces whose headers alone were read then take.
struct StripedJoinResult {
    bool complete = false;
    std::uint64_t dataLength = 0;
    std::uint64_t lines = 0;
};

// Where every line of such a piece lies follows from its number, so each thread of the pool takes a
// stripe of lines of every piece: it reads them through the pieces' descriptors, checks that they
// are the lines parcelon writes, decodes them and multiplies their rows by the inverse of the
// pieces' Vandermonde matrix, as ParcelonJoin does. The symbols of the stripes are decoded in order
// into output (which becomes owned here, and is finished at the end) on a thread beside. The
// pieces (borrowed) are checked as the one-pass rebuild checks them while it streams (header lines,
// every data line, the end line, the stream header, PIECECRC from the stripes' CRCs). Throws
// PieceRejected (output may then hold part of the file) when a piece is not what its size promised
// or cannot be read, and the output's own exceptions.
StripedJoinResult JoinInStripes(const std::vector<const PieceCheck*>& pieces, BufferedTransformation* output, WorkerPool& pool);

// The fewest pieces joined in stripes: a single piece holds the file's words as they are.
constexpr int MIN_STRIPED_PIECES = 2;

}  // namespace parcelon
