// SPDX-License-Identifier: MIT
// PrintFormReader: the print forms in a text (OCR text of scanned pages, or the text of the PDF)
// turned back into the canonical pieces they were printed from.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "parcelon/piece/PrintFormLayout.h"

namespace parcelon {

// One page of a print form as the reader read it: which page of which piece, where it was found and
// how many of its lines could not be read.
struct PrintPageRead {
    std::size_t text = 0;         // the text it was first found in (see StartText)
    PrintKey key;                 // its key line: its piece, and which of the piece's pages it is
    std::string fileName;         // the piece's FILENAME; empty when no line that holds it was read
    std::size_t linesErased = 0;  // its data lines that no reading of it gave
    bool pieceRead = false;       // its piece is among Pieces(): enough of it was read
};

// Takes the lines of a text one by one and keeps the checked lines of every print form among them,
// each read through ReadCheckedLine: a key line opens a page of a piece, and the lines after it
// are that page's lines. Pages may come in any order, pieces mixed, and any other text between.
// A line that cannot be read is left out, and the Base64 characters that held its bytes are
// written erased (see Pieces). Owns what it has read; holds at most MOST_BYTES of printed data.
class PrintFormReader {
public:
    static constexpr std::size_t MOST_BYTES = std::size_t{64} << 20;

    void TakeLine(std::string_view line);
    // The pages found from now on are told as found in the text of this index.
    void StartText(std::size_t index) { text = index; }
    // The canonical text of every piece whose key line and file name were read: byte for byte the
    // piece parcelon writes when every line was read, and otherwise the same text with each Base64
    // character that holds a bit of a lost byte written as ERASED_CHARACTER (the whole last line,
    // when it lost one), which the checks take as erased rows.
    std::vector<std::string> Pieces() const;
    // Whether any line of a print form was read.
    bool Any() const { return !pieces.empty(); }
    // The lines that looked like lines of a print form and could not be read, each counted once
    // however often it came (the OCR of a page writes each line twice) and not when another
    // writing of it was read.
    std::size_t UnreadLines() const;
    // Every page of a print form whose key line was read, in the order first found.
    std::vector<PrintPageRead> PagesRead() const;

private:
    struct PieceLines {
        PrintKey key;
        std::map<std::size_t, std::vector<byte>> lines;  // by line number
    };

    bool TakeKeyLine(std::string_view line);
    void TakeDataLine(std::string_view line);
    // The FILENAME of every piece, where a line that holds it was read of it or of a piece of its file.
    std::vector<std::optional<std::string>> Names() const;
    // Whether Pieces() gives the k-th piece, named name.
    bool Given(std::size_t k, const std::optional<std::string>& name) const;

    std::vector<PieceLines> pieces;
    std::size_t current = 0;     // the piece of the page being read, when pageOpen
    bool pageOpen = false;
    PrintKey pageKey;            // the key line of the page being read
    std::size_t lastNumber = 0;  // the number of the page's last line
    std::size_t held = 0;
    std::set<std::pair<std::size_t, std::size_t>> unread;  // (piece, line number) of the lines not read
    std::size_t text = 0;  // the index of the text being read
    struct PageFound {
        std::size_t piece;  // in pieces
        int page;
        std::size_t text;
    };
    std::vector<PageFound> pagesFound;  // each page of a piece once, where its key line was first read
};

// The canonical pieces of every print form in text.
std::vector<std::string> ReadPrintForms(std::string_view text);

}  // namespace parcelon
