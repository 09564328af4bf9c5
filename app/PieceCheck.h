// Reading and checking one piece file: its header fields, its Base64 body, its end line and its
// checksum, without holding its data.
#pragma once

#include <cstdint>
#include <string>

#include "piece/PieceHeader.h"

namespace parcelon {

enum class PieceStatus {
    Good,        // every check passed
    NotAPiece,   // no piece start line: not a piece at all, skipped
    Incomplete,  // the header's checksum field was never filled in
    Truncated,   // no end line
    Damaged,     // a header field, the body or the checksum is wrong
    Mismatch,    // does not fit the other pieces of its file
    Duplicate,   // another argument is the same piece
};

struct PieceCheck {
    std::string path;
    PieceStatus status = PieceStatus::NotAPiece;
    std::string reason;  // for a rejected piece, what is wrong with it
    bool headerRead = false;
    PieceHeader header;
    std::uint64_t dataLength = 0;  // bytes of piece data in the body
    std::uint64_t bodyLines = 0;
};

// Reads the whole file once, line by line, in bounded memory.
PieceCheck CheckPiece(const std::string& path);

// Reads only the start line and the header: a rejection it finds is the one CheckPiece gives; a
// piece whose header was read keeps status NotAPiece, reason empty and headerRead set, its body unchecked.
PieceCheck CheckPieceHeader(const std::string& path);

// The Base64 alphabet value of c, or -1.
int Base64Value(char c);

}  // namespace parcelon
