// The piece header writer: the four header lines of a new piece file, through the text-mode layer.
#pragma once

#include <cstdint>
#include <string_view>

#include "piece/PieceFormat.h"

namespace parcelon {

// Where the run must later write into a piece file: the PIECECRC field and the start of the data,
// as stored-byte offsets (-1 when the header could not be written).
struct PieceHeaderOffsets {
    std::int64_t checksumOffset;
    std::int64_t dataStart;
};

struct PieceHeaderFields {
    std::string_view baseName;
    int pieceNumber;
    int needed;
    int total;
    std::string_view fileCrc;  // 8 hexadecimal characters
};

// Creates or truncates the piece file and writes the four header lines, with 8 spaces where the
// PIECECRC field goes. The writer's state is not examined: a failure shows as offset -1, which the
// piece's sink then fails to move to.
PieceHeaderOffsets WritePieceHeader(const char* pieceName, const PieceHeaderFields& fields);
// The same into an open piece file, through a duplicate of the borrowed descriptor; the file is cut
// to length 0 first.
PieceHeaderOffsets WritePieceHeader(int descriptor, const PieceHeaderFields& fields);

}  // namespace parcelon
