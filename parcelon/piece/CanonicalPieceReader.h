// SPDX-License-Identifier: MIT
// CanonicalPieceReader: the lines of a piece file laid out as parcelon writes it, read by offset
// where PieceLayout puts them and checked to be the lines parcelon writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "parcelon/piece/PieceHeader.h"
#include "parcelon/piece/PieceLayout.h"
#include "parcelon/share/Misc.h"

namespace parcelon {

// Reads one piece file that is, by its size, as parcelon writes it: its lines lie where the layout
// says, so any of them is read without the lines before it, and from any number of threads at once
// (every read is one pread on the borrowed descriptor). What it reads must then be exactly what
// parcelon writes there; anything else is a piece changed since, and the reads say so. Borrows the
// descriptor and the header; owns a copy of the layout.
class CanonicalPieceReader {
public:
    // The layout's data length needs to be right only up to the padding of the last group: the
    // lines lie where the characters put them.
    CanonicalPieceReader(int descriptor, const PieceHeader& header, const PieceLayout& layout);

    // Whether the file starts with the header lines parcelon writes for the header, each with CR LF.
    bool HeaderIsCanonical() const;
    // The data length that the last data line tells with its padding; nothing when it cannot be
    // read or is no data line.
    std::optional<std::uint64_t> DataLengthOfLastLine() const;
    // Decodes data lines [first, end) into data, which grows to hold them, reading their text into
    // text (scratch space the caller keeps from one call to the next). Every line but the piece's
    // last must be a full one with CR LF; a range that ends with the last line must end with it, the
    // end line and nothing more. Gives the bytes decoded, or nothing when a line is not as parcelon
    // writes it or cannot be read.
    std::optional<std::size_t> DecodeLines(std::uint64_t first, std::uint64_t end, std::vector<byte>& text,
                                           std::vector<byte>& data) const;

    const PieceHeader& Header() const { return header; }
    const PieceLayout& Layout() const { return layout; }

private:
    std::size_t DecodeLastLine(const byte* line, byte* out) const;

    int descriptor;
    const PieceHeader& header;
    PieceLayout layout;
};

}  // namespace parcelon
