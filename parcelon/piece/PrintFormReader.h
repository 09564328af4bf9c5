// SPDX-License-Identifier: MIT
// PrintFormReader: the print forms in a text (OCR text of scanned pages, or the text of the PDF)
// turned back into the canonical pieces they were printed from.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "parcelon/piece/PrintFormLayout.h"

namespace parcelon {

// Takes the lines of a text one by one and keeps the checked lines of every print form among them,
// each read through ReadCheckedLine: a key line opens a page of a piece, and the lines after it
// are that page's lines. Pages may come in any order, pieces mixed, and any other text between.
// A line that cannot be read is left out, and the Base64 characters that held its bytes are
// written erased (see Pieces). Owns what it has read; holds at most MOST_BYTES of printed data.
class PrintFormReader {
public:
    static constexpr std::size_t MOST_BYTES = std::size_t{64} << 20;

    void TakeLine(std::string_view line);
    // The canonical text of every piece whose key line and file name were read: byte for byte the
    // piece parcelon writes when every line was read, and otherwise the same text with each Base64
    // character that holds a bit of a lost byte written as ERASED_CHARACTER (the whole last line,
    // when it lost one), which the checks take as erased rows.
    std::vector<std::string> Pieces() const;
    // Whether any line of a print form was read.
    bool Any() const { return !pieces.empty(); }
    // The lines that looked like lines of a print form and could not be read.
    std::size_t UnreadLines() const { return unread; }

private:
    struct PieceLines {
        PrintKey key;
        std::map<std::size_t, std::vector<byte>> lines;  // by line number
    };

    bool TakeKeyLine(std::string_view line);
    void TakeDataLine(std::string_view line);

    std::vector<PieceLines> pieces;
    std::size_t current = 0;     // the piece of the page being read, when pageOpen
    bool pageOpen = false;
    PrintKey pageKey;            // the key line of the page being read
    std::size_t lastNumber = 0;  // the number of the page's last line
    std::size_t held = 0;
    std::size_t unread = 0;
};

// The canonical pieces of every print form in text.
std::vector<std::string> ReadPrintForms(std::string_view text);

}  // namespace parcelon
