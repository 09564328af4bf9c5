// SPDX-License-Identifier: MIT
// Reading the data lines of pieces that OCR read back from paper: the characters OCR gives for a
// piece's own, and lines of the wrong length put back on the line grid by the rows that decode.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "parcelon/piece/PieceCheck.h"
#include "parcelon/piece/PieceFormat.h"

namespace parcelon {

// A data line with what OCR puts for a piece's characters turned back where only one reading is
// possible ('@' for 0, a pound sign for f, a yen sign for Y, an e with acute for 6), and the
// replacement character U+FFFD (a character OCR read with low confidence) as ERASED_CHARACTER.
// Writes into scratch and returns a view of it; a line with none of these comes back as it is.
std::string_view OcrDataLine(std::string_view line, std::string& scratch);

// Whether line, blanks collapsed, is the start or end line `frame` as OCR may read it: each
// character the same as its own or one OCR confuses it with (O, Q and D for 0, I and L for 1, S for
// 5, either case; 6 or 9 for the version's 0). Only a line that begins with '<' can be one.
bool IsOcrFrameLine(std::string_view line, std::string_view frame);

// The FILENAME, PIECENO and FILECRC lines (blanks collapsed) as OCR may read them turned into the
// lines parcelon writes: labels matched with the confusions above, and the same confusions undone
// in the numbers and the checksums, whose hex digits are made upper case (a pound sign there is an E,
// a G a 6), and a checksum too long by digits OCR read twice loses them (a run of two forms of one
// digit, O0 or O0O for a 0; else, one digit too many, its only doubled digit). A label of 6
// characters or more also matches with one character OCR added, lost or read as another (PTECENO:,
// BASEK64), its place in the line telling which it is. A FILECRC or PIECECRC that is still no 8 hex
// digits has the characters that are none, or all 8 when its length is wrong, made ERASED_CHARACTER:
// such a piece is read and used in a rebuild that corrects rows, never as intact (one with an erased
// FILECRC joins the file whose other header fields, and FILECRC digits where it has them, agree).
// False, the lines as they were, when a label does not match; the checks then judge the values as always.
bool RepairOcrHeaderLines(std::span<std::string, 3> lines);

// The 16-bit words of a data line of `length` characters (a full line, or a body's last) from line
// as OCR gave it, blanks taken out: as it is when it has that length, else realigned on the grid.
// known holds the line's words that are known already (from rows that decoded), -1 where not, and
// guides the realignment. -1 for a word that cannot be read: a character that could not be read,
// a word beside an inserted or dropped character, one that alignments as likely read otherwise,
// or a line too far off to realign.
std::vector<std::int32_t> RealignedWords(std::string_view line, std::size_t length, std::span<const std::int32_t> known);

// Whether two checksums as read may be one that OCR read twice: the same but for at most two hex
// digits that it confuses (E, 6 and 5, B and 8, D and 0).
bool MayBeOcrConfusedHex(std::string_view a, std::string_view b);

// One body line as the repair read it: its bytes (those of a short last line first), and which of
// its 16-bit words could not be read.
struct RepairedLine {
    std::array<byte, FULL_LINE_DATA> bytes{};
    std::size_t length = FULL_LINE_DATA;  // the bytes the line holds
    std::uint32_t erasedWords = 0;        // bit j: word j, bytes 2j and 2j + 1
};

// The body lines of the candidates of a file (borrowed), repaired: lines of the wrong length
// realigned, characters that could not be read erased, and in each row that decodes only so the
// values that OCR most often misreads erased. The lines every piece shares are `lines`, the last
// one `lastLength` characters long. Empty when there is nothing to repair, when the lines as read
// decode already (the rebuild then reads them as always), or when the text is beyond the size it
// is made for; a candidate whose line count differs comes back with every line erased.
std::vector<std::vector<RepairedLine>> RepairOcrLines(const std::vector<const PieceCheck*>& candidates, int needed,
                                                      std::uint64_t lines, std::size_t lastLength);

}  // namespace parcelon
