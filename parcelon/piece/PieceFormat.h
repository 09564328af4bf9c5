// SPDX-License-Identifier: MIT
// The piece file format: the start and end lines, the labels and sizes of its lines and fields, the
// rules for a data line and for the length of the data, and the piece names.
#pragma once

#include <cstddef>
#include <cstdint>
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
// The labels of the header's fields, each as written, with the blank before its value; the
// ENCODING field is always the same.
inline constexpr std::string_view FILENAME_LABEL = "FILENAME: ";
inline constexpr std::string_view PIECENO_LABEL = "PIECENO: ";
inline constexpr std::string_view NEEDED_LABEL = " NEEDED: ";
inline constexpr std::string_view TOTAL_LABEL = " TOTAL: ";
inline constexpr std::string_view ENCODING_FIELD = " ENCODING: BASE64";
inline constexpr std::string_view FILECRC_LABEL = "FILECRC: ";
inline constexpr std::string_view PIECECRC_LABEL = " PIECECRC: ";
// A checksum is 8 hex digits; until it is known the field holds 8 spaces.
inline constexpr std::size_t CHECKSUM_TEXT_LENGTH = 8;
inline constexpr std::string_view BLANK_CHECKSUM = "        ";
static_assert(BLANK_CHECKSUM.size() == CHECKSUM_TEXT_LENGTH);
// A character position of a data line or a checksum field whose character could not be read:
// ASCII's SUB, which no text around pieces holds. A data line of the right length with one costs
// only the values it touches; a PIECECRC with one leaves the piece's data of use, never known intact.
inline constexpr char ERASED_CHARACTER = '\x1A';
// The data lines have the shape of the kernels' lines (kernels/LineGeometry.h): 72 Base64
// characters, 54 bytes of piece data, and CR LF in the file.
using kernels::BASE64_LINE_LENGTH;
using kernels::FULL_LINE_DATA;
using kernels::FULL_LINE_WITH_CRLF;
using kernels::FULL_LINE_WITH_LF;
// Every line of a piece file ends in CR LF.
using kernels::CRLF;
// The piece data starts with its own header: the threshold and the position, 16 bits each. A data
// stream holds that header and one word at least, and whole 16-bit words.
inline constexpr std::size_t STREAM_HEADER_SIZE = 4;
inline constexpr std::size_t MIN_STREAM_LENGTH = STREAM_HEADER_SIZE + 2;
constexpr bool IsPieceStreamLength(std::uint64_t length) { return length >= MIN_STREAM_LENGTH && length % 2 == 0; }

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
