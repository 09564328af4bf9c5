// The piece file format: piece names, the header lines and the end line, and the header writer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace parcelon {

inline constexpr std::string_view PIECE_START_LINE = "< START OF PARCELON PIECE - FORMAT VERSION 1.0 >";
inline constexpr std::string_view PIECE_END_LINE = "< END OF PARCELON PIECE >";
// The base name is held with its terminator in FILENAME_LENGTH bytes: at most 255 characters.
inline constexpr std::size_t FILENAME_LENGTH = 256;
inline constexpr int MAX_PIECES = 999;
// A data line holds 72 Base64 characters, that is 54 bytes of piece data.
inline constexpr std::size_t BASE64_LINE_LENGTH = 72;

// The input name from the character after its last '/' or '\\', cut to 255 characters.
std::string BaseName(std::string_view fileName);
// The base name up to its first '.', followed by one '.'.
std::string PieceNamePrefix(std::string_view baseName);
// The prefix followed by the piece number as three digits: notes.007.
std::string PieceName(std::string_view prefix, int pieceNumber);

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

}  // namespace parcelon
