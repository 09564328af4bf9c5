// SPDX-License-Identifier: MIT
// The print form of a piece: a rendering of it made for paper and OCR. Its alphabet, the shape of
// its checked lines, the check itself, and the pages it is laid out on.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "parcelon/piece/PieceHeader.h"
#include "parcelon/share/Misc.h"

namespace parcelon {

// The data of a print form is written in upper-case hex: of the alphabets OCR was tried on, it is
// the one read with the fewest errors, and the confusions left among its own characters (0/D/8/B)
// are few enough for the line check to pick out the right reading.
inline constexpr std::string_view PRINT_DATA_ALPHABET = "0123456789ABCDEF";
// Every character of the lines a reader has to read back: the data alphabet and the blank. The
// words on a page around those lines are for people and are not read. An OCR engine restricted to
// these characters (a whitelist) reads the print form best.
inline constexpr std::string_view PRINT_READ_CHARACTERS = "0123456789ABCDEF ";

// A checked line: its number, the data in groups, and the check, separated by two blanks:
//   0012  3F2A09C1 77E0B2D4 ...  9C1E
// The line number has at least PRINT_NUMBER_DIGITS decimal digits (more when the piece has more
// lines); the check is PRINT_CHECK_DIGITS hex digits. Line 0 of every page is the page's key line.
inline constexpr std::size_t PRINT_LINE_BYTES = 40;     // data bytes on one full line
inline constexpr std::size_t PRINT_GROUP_DIGITS = 8;    // hex digits between blanks
inline constexpr std::size_t PRINT_NUMBER_DIGITS = 4;   // at least
inline constexpr std::size_t PRINT_CHECK_DIGITS = 4;
inline constexpr std::string_view PRINT_FIELD_GAP = "  ";
// Checked lines on a page, the key line among them.
inline constexpr std::size_t PRINT_LINES_PER_PAGE = 80;

// The check of a line: CRC-16/CCITT-FALSE (polynomial 0x1021, initial value 0xFFFF) of the line's
// number as printed followed by its data digits, without blanks. Sixteen bits make a wrong reading
// pass with a chance of 1 in 65536 for each one tried, and the CRC finds every error of one or two
// characters and every burst within four neighbouring digits.
std::uint16_t PrintLineCheck(std::string_view numberAndDigits);

// What the key line of every page says: which piece of which file the page belongs to, and where
// the page is among those of the piece. The FILENAME is carried in the first data lines of the
// piece (see PrintFormStream).
struct PrintKey {
    std::array<byte, 4> fileDigest{};   // FILECRC, digest bytes in the order written
    std::array<byte, 4> pieceDigest{};  // PIECECRC
    int pieceNo = 0;
    int needed = 0;
    int total = 0;
    int page = 0;  // 1..pages
    int pages = 0;
    std::uint32_t streamLength = 0;  // bytes of the printed stream: the name record and the data

    static constexpr std::size_t BYTES = 4 + 4 + 2 + 2 + 2 + 2 + 2 + 4;
    std::array<byte, BYTES> Bytes() const;
    static PrintKey FromBytes(std::span<const byte, BYTES> bytes);
    // Whether two keys are of one piece (they may be of different pages).
    bool SamePiece(const PrintKey& other) const;
};

// The bytes a print form prints for a piece, line after line: PrintPadding(pieceNo) bytes of
// PRINT_PAD_BYTE, the length of the FILENAME in one byte, its bytes, then the piece data (what the
// piece's Base64 lines hold).
std::vector<byte> PrintFormStream(int pieceNo, std::string_view fileName, std::span<const byte> pieceData);
// The padding that moves each piece's bytes to other places in its lines: with few pieces needed
// the pieces hold much the same data, which OCR would misread alike in every piece at the same
// place; moved, the same bytes stand among other characters and the lines that stay wrong differ.
std::size_t PrintPadding(int pieceNo);
inline constexpr byte PRINT_PAD_BYTE = 0x5A;

// The width of the line numbers for a stream of this many bytes.
std::size_t PrintNumberDigits(std::size_t streamLength);
// The number of checked data lines (the key lines not counted) of a stream of this many bytes.
std::size_t PrintDataLines(std::size_t streamLength);

// One checked line as printed: number, groups of data, check.
std::string PrintLine(std::size_t number, std::size_t numberDigits, std::span<const byte> data);

// One page of a print form: the words for people at its top, then its checked lines, the key
// line first.
struct PrintPage {
    std::vector<std::string> words;  // plain sentences: what this is and how to rebuild the file
    std::vector<std::string> lines;  // the checked lines
};

// The pages of the print form of one canonical piece (the text parcelon writes). Nothing when the
// text is not a whole, well-formed piece.
std::optional<std::vector<PrintPage>> LayOutPrintForm(std::string_view pieceText);

}  // namespace parcelon
