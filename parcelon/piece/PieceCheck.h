// SPDX-License-Identifier: MIT
// Reading and checking one piece file: its header fields, its Base64 body, its end line and its
// checksum, without holding its data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "parcelon/piece/PieceHeader.h"
#include "parcelon/piece/PieceText.h"

namespace parcelon {

enum class PieceStatus {
    Good,        // every check passed
    NotAPiece,   // holds no piece (no start line, empty, not a regular file): skipped
    Unreadable,  // the file could not be opened or read
    Incomplete,  // the header's checksum fields were never filled in
    Truncated,   // no end line
    Damaged,     // a header field, the body or the checksum is wrong
    Mismatch,    // does not fit the other pieces of its file
    Duplicate,   // another argument is the same piece
};

struct PieceCheck {
    std::string path;      // names the piece in messages: its file, and which piece of it
    std::string file;      // the named file that holds the piece
    PieceText text;        // where the piece is read from: the file itself, or its rewritten form
    bool fileHoldsMore = false;  // the file holds other text or other pieces besides this one
    std::size_t copiesPassedOver = 0;  // copies of the piece in the same file, which its search dropped
    std::size_t page = 0;        // the page of a scanned file whose text holds the piece (1 on), 0 for text
    PieceStatus status = PieceStatus::NotAPiece;
    std::string reason;  // for a rejected piece, what is wrong with it
    bool headerRead = false;
    PieceHeader header;
    std::uint64_t dataLength = 0;  // bytes of piece data in the body
    std::uint64_t bodyLines = 0;
    // Set when CheckPiece read the body to its end line (or the end of the text): bodyLines then
    // counts every line before it, whatever it holds, and lastLineLength is the length of the last.
    bool bodyCounted = false;
    std::size_t lastLineLength = 0;
    // Of those lines, the ones that are not Base64 lines of a piece: the rows each covers are erased.
    std::uint64_t badLines = 0;
    // A good piece that is its whole file, byte for byte as parcelon writes it.
    bool canonical = false;
    // For a rejected piece: whether what was read shows signs of text handling (a header that does
    // not read, blanks, quote marks or escapes in a bad line, lines of other widths, no end line, text
    // after it), so that a search of its file for pieces may find more. Damage alone shows none.
    bool showsTextHandling = true;
};

// The copies of pieces already read that a check stands for: itself when it is a duplicate of a
// piece named before, and the copies of it that the search of its file dropped.
inline std::size_t CopiesOf(const PieceCheck& check) {
    return (check.status == PieceStatus::Duplicate ? 1 : 0) + check.copiesPassedOver;
}

// Reads the piece text of located (its path, file, text and fileHoldsMore are kept) once, line by
// line, in bounded memory.
PieceCheck CheckPiece(PieceCheck located);
// CheckPiece of the file at path, read from its start.
PieceCheck CheckPiece(const std::string& path);

// Reads only the start line and the header: a rejection it finds is the one CheckPiece gives; a
// piece whose header was read keeps status NotAPiece, reason empty and headerRead set, its body
// unchecked, unless its FILECRC or PIECECRC could not be read: it is then Damaged, its header read
// all the same.
PieceCheck CheckPieceHeader(PieceCheck located);
PieceCheck CheckPieceHeader(const std::string& path);

// A check not yet made of the file at path, read from its start.
PieceCheck UncheckedPiece(const std::string& path);

// The Base64 alphabet value of c, or -1.
int Base64Value(char c);

}  // namespace parcelon
