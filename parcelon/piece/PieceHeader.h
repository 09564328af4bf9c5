// SPDX-License-Identifier: MIT
// The fields of a piece header and the parser of its lines.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "parcelon/piece/PieceFormat.h"
#include "parcelon/share/Misc.h"

namespace parcelon {

// The fields of a piece header, a value that owns its copies of the texts.
struct PieceHeader {
    std::string fileName;  // FILENAME as written, not yet made safe for use as a path
    int pieceNo = 0;
    int needed = 0;
    int total = 0;
    std::array<byte, 4> fileDigest{};   // FILECRC as digest bytes, in the order written
    std::string fileCrcText;            // FILECRC as written
    std::array<byte, 4> pieceDigest{};  // PIECECRC as digest bytes
};

enum class HeaderStatus {
    Ok,
    Incomplete,  // every field reads, but PIECECRC (and maybe FILECRC) was never filled in
    Damaged,     // a field cannot be read or is out of range
};

// What the parser found; reason says what is wrong, in the words given for the piece, and is
// empty for Ok.
struct HeaderParse {
    HeaderStatus status = HeaderStatus::Ok;
    std::string reason;
};

// Parses the FILENAME, PIECENO and FILECRC lines (the start line, lines[0], is the caller's to
// check) into header. The fields are filled in the order of the lines, so those before the first
// fault keep what was read even when the result is not Ok.
HeaderParse ParsePieceHeader(std::span<const std::string, HEADER_LINES> lines, PieceHeader& header);

}  // namespace parcelon

namespace parcelon {

// The header lines as parcelon writes them for these fields, start line first, without line ends.
std::array<std::string, HEADER_LINES> CanonicalHeaderLines(const PieceHeader& header);

// The size of the four header lines as parcelon writes them, each ended by CR LF: where the data
// lines of its piece file begin.
std::uint64_t CanonicalHeaderSize(const PieceHeader& header);

// The size of the piece file that parcelon writes for this header and this much piece data: the
// header, the data in Base64 lines of 72 characters and the end line, each line ended by CR LF.
std::uint64_t CanonicalPieceSize(const PieceHeader& header, std::uint64_t dataLength);
// The data length of a piece file of `size` bytes, had parcelon written it: the largest whose piece
// is not larger. Close for a piece that text handling has changed.
std::uint64_t DataLengthOfPieceSize(const PieceHeader& header, std::uint64_t size);

}  // namespace parcelon
