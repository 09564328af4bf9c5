// SPDX-License-Identifier: MIT
// The print form's lines and pages, made from the text of a canonical piece.
#include "parcelon/piece/PrintFormLayout.h"

#include <algorithm>

#include "parcelon/codec/HexEncoder.h"
#include "parcelon/kernels/Base64Alphabet.h"
#include "parcelon/piece/PieceFormat.h"

namespace parcelon {
namespace {

// Writes the high byte first, the order Word16At reads back. The value must fit 16 bits, as
// anything above them is dropped.
void PutWord16(std::vector<byte>& out, int value) {
    out.push_back(static_cast<byte>(value >> 8));
    out.push_back(static_cast<byte>(value & 0xFF));
}

// Does not check bounds: at + 1 must still be inside bytes.
int Word16At(std::span<const byte> bytes, std::size_t at) { return bytes[at] << 8 | bytes[at + 1]; }

// Pads with zeros on the left and never cuts: 12 in 4 digits gives 0012, 12345 stays as it is.
std::string Decimal(std::size_t value, std::size_t digits) {
    std::string text = std::to_string(value);
    if (text.size() < digits) text.insert(0, digits - text.size(), '0');
    return text;
}

// The lines of text, each without its CR LF; nothing when a line does not end in CR LF.
std::optional<std::vector<std::string_view>> CrLfLines(std::string_view text) {
    std::vector<std::string_view> lines;
    // Text left after the last CR LF makes the next find fail, so an unfinished last line refuses
    // the whole text. Empty text gives an empty list. The views point into the caller's text and
    // must not outlive it.
    while (!text.empty()) {
        const std::size_t end = text.find("\r\n");
        if (end == std::string_view::npos) return std::nullopt;
        lines.push_back(text.substr(0, end));
        text.remove_prefix(end + 2);
    }
    return lines;
}

// The bytes of whole, padded Base64 text; nothing when it is not.
std::optional<std::vector<byte>> DecodeBase64(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::vector<byte> out;
    for (std::size_t at = 0; at < text.size(); at += 4) {
        const bool last = at + 4 == text.size();
        // Only the last group of four may be padded; an = in an earlier group is looked up in the
        // table like any other character.
        const std::size_t pads = last ? (text[at + 3] == '=') + (text[at + 2] == '=') : 0;
        std::uint32_t bits = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const byte c = static_cast<byte>(text[at + k]);
            const byte value = k >= 4 - pads ? 0 : kernels::BASE64_VALUES[c];
            if (value == kernels::NO_BASE64_VALUE) return std::nullopt;
            bits = bits << 6 | value;  // four 6-bit values make three bytes, high first
        }
        // Each pad takes one byte off the end: TQ== has two pads, its bits are 19 and 16 followed
        // by zeros, and the one byte kept is 77.
        const std::size_t bytes = 3 - pads;
        for (std::size_t k = 0; k < bytes; ++k) out.push_back(static_cast<byte>(bits >> (16 - 8 * k)));
    }
    return out;
}

// The piece's header and data from its canonical text.
struct ParsedPiece {
    PieceHeader header;
    std::vector<byte> data;
};

std::optional<ParsedPiece> ParseCanonicalPiece(std::string_view text) {
    const std::optional<std::vector<std::string_view>> lines = CrLfLines(text);
    // The least a piece can have is its header lines, one data line and the end line. The start
    // line counts among the header lines.
    if (!lines || lines->size() < HEADER_LINES + 2) return std::nullopt;
    if ((*lines)[0] != PIECE_START_LINE || lines->back() != PIECE_END_LINE) return std::nullopt;
    std::array<std::string, HEADER_LINES> headerLines;
    for (int k = 0; k < HEADER_LINES; ++k) headerLines[static_cast<std::size_t>(k)] = std::string((*lines)[static_cast<std::size_t>(k)]);
    ParsedPiece piece;
    if (ParsePieceHeader(headerLines, piece.header).status != HeaderStatus::Ok) return std::nullopt;
    std::string body;
    // Stops before the end line. The data lines are joined before decoding, so a group of four may
    // run over a line break and padding is accepted only at the very end.
    for (std::size_t k = HEADER_LINES; k + 1 < lines->size(); ++k) body += (*lines)[k];
    std::optional<std::vector<byte>> data = DecodeBase64(body);
    if (!data || !IsPieceStreamLength(data->size())) return std::nullopt;
    piece.data = std::move(*data);
    return piece;
}

std::string PieceWords(const PieceHeader& h) {
    return "piece " + std::to_string(h.pieceNo) + " of " + std::to_string(h.total);
}

// The sentences at the top of a page: what it is, of which file, which piece and page, how many
// pieces rebuild the file, and how.
std::vector<std::string> PageWords(const PieceHeader& h, int page, int pages) {
    const std::string needed = std::to_string(h.needed);
    return {
        "PARCELON PRINT FORM - " + PieceWords(h) + " of the file " + h.fileName + " - page " + std::to_string(page) +
            " of " + std::to_string(pages) + " of this piece",
        "Any " + needed + " of the " + std::to_string(h.total) + (h.needed == 1 ? " pieces rebuilds" : " pieces rebuild") + " the file (FILECRC " + h.fileCrcText +
            "). Keep every page of at least " + needed + (h.needed == 1 ? " piece." : " pieces."),
        "To rebuild: scan the pages (any order) and run  unparcelon SCANS...  or type the lines into a text file.",
        "Each line: its number, the piece data in hex, and a CRC-16 of number and data. Line 0 names the piece.",
    };
}

}  // namespace

std::uint16_t PrintLineCheck(std::string_view numberAndDigits) {
    std::uint16_t crc = 0xFFFF;
    for (const char c : numberAndDigits) {
        // The cast through byte keeps a negative char from spreading its sign over the upper bits.
        // CrcOn in PrintFormLine.cpp repeats these steps to check lines read back, so the two must
        // change together.
        crc ^= static_cast<std::uint16_t>(static_cast<byte>(c) << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<std::uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

std::array<byte, PrintKey::BYTES> PrintKey::Bytes() const {
    std::vector<byte> out(fileDigest.begin(), fileDigest.end());
    out.insert(out.end(), pieceDigest.begin(), pieceDigest.end());
    // The order here fixes the offsets FromBytes reads: pieceNo at 8, needed at 10, total at 12,
    // page at 14, pages at 16, then streamLength at 18.
    for (const int value : {pieceNo, needed, total, page, pages}) PutWord16(out, value);
    // Two 16-bit halves, high half first: 70000 is 0x00011170 and is written 00 01 11 70.
    PutWord16(out, static_cast<int>(streamLength >> 16));
    PutWord16(out, static_cast<int>(streamLength & 0xFFFF));
    std::array<byte, BYTES> bytes{};
    // Copies all of out, which has to come to exactly BYTES (22). A field added above without
    // raising BYTES would write past the array.
    std::copy(out.begin(), out.end(), bytes.begin());
    return bytes;
}

// Takes the values as they stand, with no range check: page may come out as 0 or beyond pages.
PrintKey PrintKey::FromBytes(std::span<const byte, BYTES> bytes) {
    PrintKey key;
    std::copy_n(bytes.begin(), 4, key.fileDigest.begin());
    std::copy_n(bytes.begin() + 4, 4, key.pieceDigest.begin());
    key.pieceNo = Word16At(bytes, 8);
    key.needed = Word16At(bytes, 10);
    key.total = Word16At(bytes, 12);
    key.page = Word16At(bytes, 14);
    key.pages = Word16At(bytes, 16);
    // Widened to 32 bits unsigned before the shift, since a high half of 0x8000 or more would not
    // fit an int once shifted.
    key.streamLength = static_cast<std::uint32_t>(Word16At(bytes, 18)) << 16 | static_cast<std::uint32_t>(Word16At(bytes, 20));
    return key;
}

// Compares every field but page, the one that differs between the pages of a piece.
bool PrintKey::SamePiece(const PrintKey& other) const {
    return fileDigest == other.fileDigest && pieceDigest == other.pieceDigest && pieceNo == other.pieceNo &&
           needed == other.needed && total == other.total && pages == other.pages && streamLength == other.streamLength;
}

std::size_t PrintPadding(int pieceNo) {
    // 13 bytes (26 digits) further on for each piece: a step prime to the line's 40 bytes.
    return static_cast<std::size_t>(pieceNo - 1) * 13 % PRINT_LINE_BYTES;
}

std::vector<byte> PrintFormStream(int pieceNo, std::string_view fileName, std::span<const byte> pieceData) {
    // The amount of padding is not stored in the stream; it follows from pieceNo, which the key
    // line carries. For piece 2 and a name of 5 bytes, the data start at 13 + 1 + 5 = 19.
    std::vector<byte> stream(PrintPadding(pieceNo), PRINT_PAD_BYTE);
    stream.reserve(stream.size() + 1 + fileName.size() + pieceData.size());
    // One byte holds the length, so the name can have at most 255 bytes.
    stream.push_back(static_cast<byte>(fileName.size()));
    stream.insert(stream.end(), fileName.begin(), fileName.end());
    stream.insert(stream.end(), pieceData.begin(), pieceData.end());
    return stream;
}

// Rounds up: 40 bytes take one line, 41 take two, and none take none.
std::size_t PrintDataLines(std::size_t streamLength) { return (streamLength + PRINT_LINE_BYTES - 1) / PRINT_LINE_BYTES; }

std::size_t PrintNumberDigits(std::size_t streamLength) {
    // The highest line number sets the width for the whole piece: up to 9999 lines keep 4 digits,
    // 10000 lines need 5. ReadCheckedLine has to be given the same width, as the check covers the
    // leading zeros.
    return std::max(PRINT_NUMBER_DIGITS, std::to_string(PrintDataLines(streamLength)).size());
}

std::string PrintLine(std::size_t number, std::size_t numberDigits, std::span<const byte> data) {
    const std::string numberText = Decimal(number, numberDigits);
    const std::string digits = UpperHex(data);
    std::string line = numberText;
    line += PRINT_FIELD_GAP;
    // The last group is shorter when the data do not fill it: the 22 key bytes are 44 digits, five
    // groups of 8 and one of 4.
    for (std::size_t at = 0; at < digits.size(); at += PRINT_GROUP_DIGITS) {
        if (at != 0) line += ' ';
        line += digits.substr(at, PRINT_GROUP_DIGITS);
    }
    line += PRINT_FIELD_GAP;
    // Taken over the digits before they are grouped, so blanks that a scan loses or adds do not
    // change the check.
    const std::uint16_t check = PrintLineCheck(numberText + digits);
    const byte checkBytes[] = {static_cast<byte>(check >> 8), static_cast<byte>(check & 0xFF)};
    line += UpperHex(checkBytes);
    return line;
}

std::optional<std::vector<PrintPage>> LayOutPrintForm(std::string_view pieceText) {
    const std::optional<ParsedPiece> piece = ParseCanonicalPiece(pieceText);
    if (!piece) return std::nullopt;
    const std::vector<byte> stream = PrintFormStream(piece->header.pieceNo, piece->header.fileName, piece->data);
    const std::size_t dataLines = PrintDataLines(stream.size());
    const std::size_t digits = PrintNumberDigits(stream.size());
    constexpr std::size_t perPage = PRINT_LINES_PER_PAGE - 1;  // the key line takes one
    // The stream holds at least the name's length byte, so there is at least one page. A stream of
    // 10010 bytes makes 251 lines, and at 79 a page these take 4 pages.
    const std::size_t pages = (dataLines + perPage - 1) / perPage;

    PrintKey key;
    key.fileDigest = piece->header.fileDigest;
    key.pieceDigest = piece->header.pieceDigest;
    key.pieceNo = piece->header.pieceNo;
    key.needed = piece->header.needed;
    key.total = piece->header.total;
    key.pages = static_cast<int>(pages);
    // Counts the whole stream, the padding and the name's length byte included, so the number of
    // lines and their width can be worked out from the key alone.
    key.streamLength = static_cast<std::uint32_t>(stream.size());

    std::vector<PrintPage> laidOut;
    for (std::size_t page = 0; page < pages; ++page) {
        PrintPage out;
        // Must be set before the words and the key bytes are made, as both take the page number
        // from key. The other fields stay the same, which keeps all pages equal under SamePiece.
        key.page = static_cast<int>(page + 1);
        out.words = PageWords(piece->header, key.page, key.pages);
        const std::array<byte, PrintKey::BYTES> keyBytes = key.Bytes();
        out.lines.push_back(PrintLine(0, digits, keyBytes));
        const std::size_t first = page * perPage;
        const std::size_t last = std::min(dataLines, first + perPage);
        for (std::size_t line = first; line < last; ++line) {
            const std::size_t from = line * PRINT_LINE_BYTES;
            // Only the piece's last line can be short: with 10010 bytes it starts at 10000 and
            // holds 10.
            const std::size_t length = std::min(PRINT_LINE_BYTES, stream.size() - from);
            out.lines.push_back(PrintLine(line + 1, digits, std::span<const byte>(stream).subspan(from, length)));
        }
        laidOut.push_back(std::move(out));
    }
    return laidOut;
}

}  // namespace parcelon
