// SPDX-License-Identifier: MIT
// The piece file format: the start and end lines, the sizes of its lines and fields, the rule for a
// data line and the piece names.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "parcelon/kernels/LineGeometry.h"

namespace parcelon {

inline constexpr std::string_view PIECE_START_LINE = "< START OF PARCELON PIECE - FORMAT VERSION 1.0 >";
inline constexpr std::string_view PIECE_END_LINE = "< END OF PARCELON PIECE >";
// The base name is held with its terminator in FILENAME_LENGTH bytes: at most 255 characters.
inline constexpr std::size_t FILENAME_LENGTH = 256;
inline constexpr int MAX_PIECES = 999;

// The start line, FILENAME, PIECENO and FILECRC come before the body.
inline constexpr int HEADER_LINES = 4;
// The data lines have the shape of the kernels' lines (kernels/LineGeometry.h): 72 Base64
// characters, 54 bytes of piece data, and CR LF in the file.
using kernels::BASE64_LINE_LENGTH;
using kernels::FULL_LINE_DATA;
using kernels::FULL_LINE_WITH_CRLF;
using kernels::FULL_LINE_WITH_LF;
// Every line of a piece file ends in CR LF.
using kernels::CRLF;
// The piece data starts with its own header: the threshold and the position, 16 bits each.
inline constexpr std::size_t STREAM_HEADER_SIZE = 4;

// Whether line is whole Base64 groups of alphabet characters, at most BASE64_LINE_LENGTH, with "="
// only as the padding of the last group.
bool IsWellFormedDataLine(std::string_view line);

// The input name from the character after its last '/' or '\\', cut to 255 characters.
std::string BaseName(std::string_view fileName);
// The base name up to its first '.', followed by one '.'.
std::string PieceNamePrefix(std::string_view baseName);
// The prefix followed by the piece number as three digits: notes.007.
std::string PieceName(std::string_view prefix, int pieceNumber);

}  // namespace parcelon
