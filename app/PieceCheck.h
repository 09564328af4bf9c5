// Reading and checking one piece file: its header fields, its Base64 body, its end line and its
// checksum, without holding its data.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "share/Misc.h"

namespace parcelon {

// The fields of a piece header.
struct PieceHeader {
    std::string fileName;  // FILENAME as written, not yet made safe for use as a path
    int pieceNo = 0;
    int needed = 0;
    int total = 0;
    std::array<byte, 4> fileDigest{};   // FILECRC as digest bytes, in the order written
    std::string fileCrcText;            // FILECRC as written
    std::array<byte, 4> pieceDigest{};  // PIECECRC as digest bytes
};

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

// Parses the four header lines; on failure returns false and sets reason. Exposed for the tests and
// the fuzz targets.
bool ParsePieceHeader(const std::string (&lines)[4], PieceHeader& header, std::string& reason);

// The Base64 alphabet value of c, or -1.
int Base64Value(char c);

}  // namespace parcelon
