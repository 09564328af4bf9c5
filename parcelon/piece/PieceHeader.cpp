// SPDX-License-Identifier: MIT
// The header lines of a piece: written, parsed, and the stream header of its data.
#include "parcelon/piece/PieceHeader.h"

#include <algorithm>
#include <charconv>
#include <string_view>
#include <utility>

#include "parcelon/codec/HexEncoder.h"

namespace parcelon {
namespace {

// On a match, text moves past the prefix; on a mismatch it stays where it was. Calls can therefore
// be chained with &&, each starting where the last one stopped.
bool ConsumePrefix(std::string_view& text, std::string_view prefix) {
    if (!text.starts_with(prefix)) return false;
    text.remove_prefix(prefix.size());
    return true;
}

// A decimal number of at most 9 digits, without leading zeros, at the front of text.
bool ConsumeNumber(std::string_view& text, int& value) {
    std::size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
    // Nine digits at most keep the value at 999999999 or below, which fits a 32-bit int, so the
    // from_chars result needs no check. A sign or a blank in front counts as no digits and fails.
    if (digits == 0 || digits > 9) return false;
    if (digits > 1 && text[0] == '0') return false;  // parcelon writes no leading zeros
    std::from_chars(text.data(), text.data() + digits, value);
    text.remove_prefix(digits);
    return true;
}

// Two hex digits make one byte, the first the high half: "1A" gives 1 << 4 | 10 = 26. On a bad
// digit text stays unmoved, but digest may already hold the bytes before it.
bool ConsumeDigest(std::string_view& text, std::array<byte, 4>& digest) {
    if (text.size() < CHECKSUM_TEXT_LENGTH) return false;
    for (std::size_t i = 0; i < 4; ++i) {
        const int high = HexDigitValue(text[2 * i]), low = HexDigitValue(text[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        digest[i] = static_cast<byte>(high << 4 | low);
    }
    text.remove_prefix(CHECKSUM_TEXT_LENGTH);
    return true;
}

HeaderParse Damaged(std::string reason) { return {HeaderStatus::Damaged, std::move(reason)}; }

// A checksum of hex digits and characters that could not be read, one of them at least.
bool IsErasedChecksum(std::string_view text) {
    return text.size() == CHECKSUM_TEXT_LENGTH && text.find(ERASED_CHARACTER) != std::string_view::npos &&
           std::ranges::all_of(text, [](char c) { return c == ERASED_CHARACTER || HexDigitValue(c) >= 0; });
}

}  // namespace

HeaderParse ParsePieceHeader(std::span<const std::string, HEADER_LINES> lines, PieceHeader& header) {
    std::string_view name = lines[1];
    if (!ConsumePrefix(name, FILENAME_LABEL)) return Damaged("damaged (no FILENAME line)");
    header.fileName = std::string(name);

    std::string_view counts = lines[2];
    // The labels carry the blanks between fields, so each number ends where the next label starts.
    // The final comparison takes the whole rest of the line, so anything after ENCODING_FIELD is
    // refused.
    if (!(ConsumePrefix(counts, PIECENO_LABEL) && ConsumeNumber(counts, header.pieceNo) &&
          ConsumePrefix(counts, NEEDED_LABEL) && ConsumeNumber(counts, header.needed) &&
          ConsumePrefix(counts, TOTAL_LABEL) && ConsumeNumber(counts, header.total) && counts == ENCODING_FIELD))
        return Damaged("damaged (the PIECENO line cannot be read)");
    // PIECENO 5 with TOTAL 4 fails here, as does NEEDED 0. The limit on TOTAL also keeps piece
    // numbers within the three digits that PieceName writes.
    if (!(1 <= header.pieceNo && header.pieceNo <= header.total && header.total <= MAX_PIECES && 1 <= header.needed &&
          header.needed <= header.total))
        return Damaged("damaged (PIECENO " + std::to_string(header.pieceNo) + ", NEEDED " + std::to_string(header.needed) +
                       " and TOTAL " + std::to_string(header.total) + " are out of range)");

    // The writer leaves 8 spaces in PIECECRC, and in FILECRC too since it reads the input only once,
    // until the piece is complete.
    const HeaderParse incomplete{HeaderStatus::Incomplete, "incomplete (its checksum was never written)"};
    std::string_view sums = lines[3];
    // Taken before sums is consumed, so that the FILECRC text can still be stored once its digits
    // are parsed. The min keeps substr from throwing on a line shorter than the label.
    const std::string_view crcStart = sums.substr(std::min(sums.size(), FILECRC_LABEL.size()));
    // This has to come before the digest is parsed: blanks are no hex digits, and the piece would
    // be reported as damaged instead of incomplete.
    if (sums == std::string(FILECRC_LABEL) + ChecksumFields(BLANK_CHECKSUM, BLANK_CHECKSUM)) {
        header.fileCrcText = std::string(BLANK_CHECKSUM);
        return incomplete;
    }
    const std::string badFileCrc = "damaged (the FILECRC field cannot be read)";
    if (!ConsumePrefix(sums, FILECRC_LABEL)) return Damaged(badFileCrc);
    const bool fileCrcErased = IsErasedChecksum(sums.substr(0, CHECKSUM_TEXT_LENGTH));
    if (fileCrcErased) {
        header.fileDigest = {};
        sums.remove_prefix(CHECKSUM_TEXT_LENGTH);
    } else if (!ConsumeDigest(sums, header.fileDigest)) {
        return Damaged(badFileCrc);
    }
    // Kept beside the digest because grouping compares the characters themselves, both for erased
    // positions and for digits that OCR confuses.
    header.fileCrcText = std::string(crcStart.substr(0, CHECKSUM_TEXT_LENGTH));
    if (!ConsumePrefix(sums, PIECECRC_LABEL)) return Damaged("damaged (the PIECECRC field cannot be read)");
    // With an erased FILECRC, a blank PIECECRC is not incomplete: it falls through to the digest
    // parse below and ends as Damaged.
    if (sums == BLANK_CHECKSUM && !fileCrcErased) return incomplete;
    const HeaderParse unreadable = fileCrcErased ? HeaderParse{HeaderStatus::FileCrcErased, badFileCrc}
                                                 : HeaderParse{HeaderStatus::PieceCrcErased, "damaged (the PIECECRC field cannot be read)"};
    if (IsErasedChecksum(sums)) return unreadable;
    if (!(ConsumeDigest(sums, header.pieceDigest) && sums.empty()))
        return Damaged("damaged (the PIECECRC field cannot be read)");
    // A PIECECRC that reads well is stored in the header, but the status still reports the erased
    // FILECRC.
    if (fileCrcErased) return unreadable;
    return {};
}

}  // namespace parcelon

namespace parcelon {

// The order and labels must match what ParsePieceHeader consumes. PieceLayout also measures these
// lines to find the offset of the checksums and the start of the data.
std::array<std::string, HEADER_LINES> HeaderLines(const PieceHeaderFields& f, std::string_view fileCrc,
                                                  std::string_view pieceCrc) {
    std::string name(FILENAME_LABEL);
    name.append(f.baseName);
    std::string counts(PIECENO_LABEL);
    counts.append(std::to_string(f.pieceNumber)).append(NEEDED_LABEL).append(std::to_string(f.needed));
    counts.append(TOTAL_LABEL).append(std::to_string(f.total)).append(ENCODING_FIELD);
    return {std::string(PIECE_START_LINE), std::move(name), std::move(counts),
            std::string(FILECRC_LABEL) + ChecksumFields(fileCrc, pieceCrc)};
}

std::array<std::string, HEADER_LINES> CanonicalHeaderLines(const PieceHeader& h) {
    return HeaderLines(h.Fields(), UpperHex(h.fileDigest), UpperHex(h.pieceDigest));
}

// With two 8-character checksums the result is always 8 + 11 + 8 = 27 characters, so real values
// can replace blank ones without moving the data behind them.
std::string ChecksumFields(std::string_view fileCrc, std::string_view pieceCrc) {
    return std::string(fileCrc).append(PIECECRC_LABEL).append(pieceCrc);
}

// The bytes 01 02 00 07 give needed 258 and position 7.
StreamHeader StreamHeader::Read(std::span<const byte, STREAM_HEADER_SIZE> data) {
    return {data[0] << 8 | data[1], data[2] << 8 | data[3]};  // high byte first
}

}  // namespace parcelon
