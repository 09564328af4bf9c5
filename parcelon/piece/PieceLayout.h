// SPDX-License-Identifier: MIT
// PieceLayout: where each part of a piece file lies, and how large it is, as parcelon writes it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "parcelon/piece/PieceFormat.h"
#include "parcelon/piece/PieceHeader.h"

namespace parcelon {

// Every 3 bytes of data, or fewer at the end, make 4 Base64 characters.
constexpr std::uint64_t Base64Characters(std::uint64_t dataLength) { return (dataLength + 2) / 3 * 4; }

// The layout of the piece file that parcelon writes for one header and one data length: the four
// header lines, the data in Base64 lines of BASE64_LINE_LENGTH characters (the last one shorter or
// as long) and the end line, every line ended by CR LF. Offsets and sizes count the bytes as stored.
// Depends on the fields only through the lengths of their texts; owns nothing but the numbers.
class PieceLayout {
public:
    PieceLayout(const PieceHeaderFields& fields, std::uint64_t dataLength);

    // The data length of a piece file of `size` bytes, had parcelon written it: the largest whose
    // piece is not larger. Close for a piece that text handling has changed.
    static std::uint64_t DataLengthOfSize(const PieceHeaderFields& fields, std::uint64_t size);

    // Where the FILECRC value begins: ChecksumFields go there.
    std::uint64_t ChecksumsOffset() const { return checksumsOffset; }
    // The size of the header, where the first data line begins.
    std::uint64_t DataStart() const { return dataStart; }
    std::uint64_t DataLength() const { return dataLength; }
    // Data lines; none only for no data, which no piece has.
    std::uint64_t DataLines() const { return lines; }
    // The characters of the last data line, without its line end.
    std::size_t LastLineLength() const { return lastLineLength; }
    // Where data line `line` (0 the first) begins: every line before it is a full one.
    std::uint64_t LineOffset(std::uint64_t line) const { return dataStart + FULL_LINE_WITH_CRLF * line; }
    std::uint64_t EndLineOffset() const { return endLineOffset; }
    std::uint64_t Size() const { return EndLineOffset() + PIECE_END_LINE.size() + LINE_END_SIZE; }

private:
    static constexpr std::size_t LINE_END_SIZE = CRLF.size();

    // The data lines' part of the layout, behind a header of known size.
    PieceLayout(std::uint64_t checksumsOffset, std::uint64_t dataStart, std::uint64_t dataLength);

    std::uint64_t checksumsOffset = 0;
    std::uint64_t dataStart = 0;
    std::uint64_t dataLength = 0;
    std::uint64_t lines = 0;
    std::size_t lastLineLength = 0;
    std::uint64_t endLineOffset = 0;
};

}  // namespace parcelon
