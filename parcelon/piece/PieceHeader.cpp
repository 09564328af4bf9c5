// SPDX-License-Identifier: MIT
// Parsing the header lines of a piece.
#include "parcelon/piece/PieceHeader.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "parcelon/codec/HexEncoder.h"

namespace parcelon {
namespace {

bool ConsumePrefix(std::string_view& text, std::string_view prefix) {
    if (!text.starts_with(prefix)) return false;
    text.remove_prefix(prefix.size());
    return true;
}

// A decimal number of at most 9 digits, without leading zeros, at the front of text.
bool ConsumeNumber(std::string_view& text, int& value) {
    std::size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
    if (digits == 0 || digits > 9) return false;
    if (digits > 1 && text[0] == '0') return false;  // parcelon writes no leading zeros
    std::from_chars(text.data(), text.data() + digits, value);
    text.remove_prefix(digits);
    return true;
}

bool ConsumeDigest(std::string_view& text, std::array<byte, 4>& digest) {
    if (text.size() < 8) return false;
    for (std::size_t i = 0; i < 4; ++i) {
        const int high = HexDigitValue(text[2 * i]), low = HexDigitValue(text[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        digest[i] = static_cast<byte>(high << 4 | low);
    }
    text.remove_prefix(8);
    return true;
}

HeaderParse Damaged(std::string reason) { return {HeaderStatus::Damaged, std::move(reason)}; }

}  // namespace

HeaderParse ParsePieceHeader(std::span<const std::string, HEADER_LINES> lines, PieceHeader& header) {
    std::string_view name = lines[1];
    if (!ConsumePrefix(name, "FILENAME: ")) return Damaged("damaged (no FILENAME line)");
    header.fileName = std::string(name);

    std::string_view counts = lines[2];
    if (!(ConsumePrefix(counts, "PIECENO: ") && ConsumeNumber(counts, header.pieceNo) &&
          ConsumePrefix(counts, " NEEDED: ") && ConsumeNumber(counts, header.needed) &&
          ConsumePrefix(counts, " TOTAL: ") && ConsumeNumber(counts, header.total) &&
          counts == " ENCODING: BASE64"))
        return Damaged("damaged (the PIECENO line cannot be read)");
    if (!(1 <= header.pieceNo && header.pieceNo <= header.total && header.total <= MAX_PIECES && 1 <= header.needed &&
          header.needed <= header.total))
        return Damaged("damaged (PIECENO " + std::to_string(header.pieceNo) + ", NEEDED " + std::to_string(header.needed) +
                       " and TOTAL " + std::to_string(header.total) + " are out of range)");

    // The writer leaves 8 spaces in PIECECRC, and in FILECRC too since it reads the input only once,
    // until the piece is complete.
    constexpr std::string_view blank = "        ";
    const HeaderParse incomplete{HeaderStatus::Incomplete, "incomplete (its checksum was never written)"};
    std::string_view sums = lines[3];
    const std::string_view crcStart = sums.substr(std::min<std::size_t>(sums.size(), 9));
    if (sums == std::string("FILECRC: ").append(blank).append(" PIECECRC: ").append(blank)) {
        header.fileCrcText = std::string(blank);
        return incomplete;
    }
    if (!(ConsumePrefix(sums, "FILECRC: ") && ConsumeDigest(sums, header.fileDigest)))
        return Damaged("damaged (the FILECRC field cannot be read)");
    header.fileCrcText = std::string(crcStart.substr(0, 8));
    if (!ConsumePrefix(sums, " PIECECRC: ")) return Damaged("damaged (the PIECECRC field cannot be read)");
    if (sums == blank) return incomplete;
    if (!(ConsumeDigest(sums, header.pieceDigest) && sums.empty()))
        return Damaged("damaged (the PIECECRC field cannot be read)");
    return {};
}

}  // namespace parcelon

namespace parcelon {

std::array<std::string, HEADER_LINES> CanonicalHeaderLines(const PieceHeader& h) {
    return {std::string(PIECE_START_LINE), "FILENAME: " + h.fileName,
            "PIECENO: " + std::to_string(h.pieceNo) + " NEEDED: " + std::to_string(h.needed) + " TOTAL: " +
                std::to_string(h.total) + " ENCODING: BASE64",
            "FILECRC: " + UpperHex(h.fileDigest) + " PIECECRC: " + UpperHex(h.pieceDigest)};
}

std::uint64_t CanonicalHeaderSize(const PieceHeader& header) {
    std::uint64_t size = 0;
    for (const std::string& line : CanonicalHeaderLines(header)) size += line.size() + 2;  // and CR LF
    return size;
}

std::uint64_t CanonicalPieceSize(const PieceHeader& header, std::uint64_t dataLength) {
    constexpr std::uint64_t lineEnd = 2;
    const std::uint64_t size = CanonicalHeaderSize(header);
    const std::uint64_t characters = (dataLength + 2) / 3 * 4;  // every 3 bytes, or fewer at the end, make 4
    const std::uint64_t lines = (characters + BASE64_LINE_LENGTH - 1) / BASE64_LINE_LENGTH;
    return size + characters + lines * lineEnd + PIECE_END_LINE.size() + lineEnd;
}

std::uint64_t DataLengthOfPieceSize(const PieceHeader& header, std::uint64_t size) {
    std::uint64_t low = 0, high = size;
    while (low < high) {
        const std::uint64_t middle = low + (high - low + 1) / 2;
        if (CanonicalPieceSize(header, middle) <= size) low = middle;
        else high = middle - 1;
    }
    return low;
}

}  // namespace parcelon
