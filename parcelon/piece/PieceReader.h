// SPDX-License-Identifier: MIT
// Reading text pieces from text the caller gives: every piece found in it, checked as unparcelon
// checks a piece, with its header and, when it is good, its data.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "parcelon/piece/PieceHeader.h"
#include "parcelon/piece/PieceLocator.h"
#include "parcelon/piece/PieceText.h"
#include "parcelon/share/Misc.h"

namespace parcelon {

enum class FoundPieceStatus {
    Good,        // every check passed; data holds the piece's data
    Incomplete,  // the header's PIECECRC (and maybe FILECRC) was never filled in
    Truncated,   // the piece has no end line
    Damaged,     // a header field, the body or a checksum is wrong; reason says which
};

// One piece found in the text, a value that owns its header and data.
struct FoundPiece {
    FoundPieceStatus status = FoundPieceStatus::Damaged;
    std::string reason;       // for a rejected piece, what is wrong with it; empty when good
    bool headerRead = false;  // whether header holds the fields read
    PieceHeader header;
    // The piece data of a good piece: the stream that a ParcelonJoin endpoint takes, its own
    // header (NEEDED and PIECENO, 16 bits each, high byte first) first.
    std::vector<byte> data;
};

// Finds every piece in text, wherever mail, editors or people have left it (a piece file, pieces
// among other text, a saved mail or mbox: see PieceFinder and MailReader), and checks each, in the
// order found. The text is only borrowed for the call. The pieces found are kept meanwhile in
// memory, in an anonymous memory file that needs no writable folder (where the system has none, in
// an unnamed file of $TMPDIR or /tmp); no named file is made or touched. Throws std::runtime_error
// when they cannot be kept.
std::vector<FoundPiece> ReadPieces(std::string_view text);

class PieceStore;  // parcelon/piece/PieceStore.h

// The finding of ReadPieces without the checks: every piece found in text, rewritten into store
// (borrowed), in the order found. Throws std::runtime_error when the store fails.
std::vector<PieceText> FindPieceTexts(std::string_view text, PieceStore& store);
// The same, leaving the lines of print forms unread with PrintFormLines::Left, for
// FindPrintFormsAcross to read them with other texts' lines; linesLeft tells whether there were any.
std::vector<PieceText> FindPieceTexts(std::string_view text, PieceStore& store, PrintFormLines printForms, bool& linesLeft);

}  // namespace parcelon
