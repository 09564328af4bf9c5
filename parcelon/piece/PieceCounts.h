// SPDX-License-Identifier: MIT
// How many pieces a file is split into: the counts that the parcelon program works out from the
// file's length, the piece size in lines and the redundancy.
#pragma once

#include <cstdint>

namespace parcelon {

struct PieceCounts {
    std::int64_t needed;  // the pieces that rebuild the file
    std::int64_t total;   // the pieces made
};

// The smallest piece size in lines the program takes: the four header lines, the end line and
// data lines.
constexpr std::int32_t MIN_PIECE_LINES = 10;

// needed = ceil((length + 10) / (pieceSize * 48 - 240)); total = needed + ceil(redundancy% of needed),
// held at the 64-bit maximum for lengths so large that it would not fit. Exact for every length a
// file may have. Throws std::invalid_argument for a negative length, a piece size below
// MIN_PIECE_LINES or a negative redundancy. A total above MAX_PIECES (PieceFormat.h) is returned
// as it is: no piece set can have it.
PieceCounts CountPieces(std::int64_t fileLength, std::int32_t pieceSize, std::int16_t redundancy);

}  // namespace parcelon
