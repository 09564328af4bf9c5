// SPDX-License-Identifier: MIT
// The piece header writer: the four header lines of a new piece file, through the text-mode layer.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "app/TextModeFile.h"
#include "parcelon/piece/PieceHeader.h"

namespace parcelon {

// Where the run must later write into a piece file: the checksum fields (FILECRC, then PIECECRC on
// the same line, as ChecksumFields of piece/PieceHeader.h lays them out) and the start of the data, as stored-byte offsets
// (-1 when the header could not be written).
// Also which file was written, so that later writes by name can make sure they find it again.
struct PieceHeaderOffsets {
    std::int64_t checksumsOffset;
    std::int64_t dataStart;
    std::optional<FileIdentity> file;  // nothing when it could not be opened
};

// Creates or truncates the piece file and writes the four header lines, with 8 spaces where the
// FILECRC and the PIECECRC field go. A symbolic link of that name is replaced by the piece, never followed. The writer's state is not examined: a failure shows as offset -1, which the
// piece's sink then fails to move to.
PieceHeaderOffsets WritePieceHeader(const char* pieceName, const PieceHeaderFields& fields);
// The same into an open piece file, through the borrowed descriptor; the file is cut to length 0
// first.
PieceHeaderOffsets WritePieceHeader(int descriptor, const PieceHeaderFields& fields);
// Where WritePieceHeader puts the checksum fields and the data, as PieceLayout has them (file is
// left empty).
PieceHeaderOffsets PieceHeaderLayout(const PieceHeaderFields& fields);

}  // namespace parcelon
