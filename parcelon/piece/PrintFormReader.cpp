// SPDX-License-Identifier: MIT
// Reading print forms back: pages by their key lines, lines by their checks, pieces in parcelon's form.
#include "parcelon/piece/PrintFormReader.h"

#include <algorithm>
#include <optional>

#include "parcelon/codec/HexEncoder.h"
#include "parcelon/kernels/Base64Alphabet.h"
#include "parcelon/piece/KeptPieces.h"
#include "parcelon/piece/OcrLineRepair.h"
#include "parcelon/piece/PieceFormat.h"
#include "parcelon/piece/PieceHeader.h"
#include "parcelon/piece/PrintFormLine.h"

namespace parcelon {
namespace {

constexpr std::size_t DATA_LINES_PER_PAGE = PRINT_LINES_PER_PAGE - 1;  // the key line takes one

// Whether a key holds what a print form can say.
bool Plausible(const PrintKey& key) {
    return key.total >= 1 && key.total <= MAX_PIECES && key.needed >= 1 && key.needed <= key.total && key.pieceNo >= 1 &&
           key.pieceNo <= key.total && key.pages >= 1 && key.page >= 1 && key.page <= key.pages &&
           key.streamLength > MIN_STREAM_LENGTH && key.streamLength <= PrintFormReader::MOST_BYTES &&
           PrintDataLines(key.streamLength) <= static_cast<std::size_t>(key.pages) * DATA_LINES_PER_PAGE &&
           PrintDataLines(key.streamLength) > static_cast<std::size_t>(key.pages - 1) * DATA_LINES_PER_PAGE;
}

// The bytes on line `number` of a stream of this length; 0 past its end.
std::size_t BytesOfLine(std::size_t number, std::size_t streamLength) {
    if (number == 0 || number > PrintDataLines(streamLength)) return 0;
    return std::min(PRINT_LINE_BYTES, streamLength - (number - 1) * PRINT_LINE_BYTES);
}

// Base64 text of whole bytes, padded.
std::string Base64(std::span<const byte> bytes) {
    std::string text;
    for (std::size_t at = 0; at < bytes.size(); at += 3) {
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - at);
        std::uint32_t bits = 0;
        for (std::size_t k = 0; k < 3; ++k) bits = bits << 8 | (k < n ? bytes[at + k] : 0);  // three bytes make four 6-bit values
        for (std::size_t k = 0; k < 4; ++k)
            text += k <= n ? kernels::BASE64_ALPHABET[(bits >> (18 - 6 * k)) & 0x3F] : static_cast<char>(kernels::BASE64_PAD);
    }
    return text;
}

}  // namespace

bool PrintFormReader::TakeKeyLine(std::string_view line) {
    LineExpectation expected;
    expected.candidates = {{0, PrintKey::BYTES}};
    // The key line's number is 0 in whatever width the piece's numbers have.
    const std::size_t firstField = line.find_first_not_of(' ');
    const std::size_t fieldEnd = line.find(' ', firstField);
    expected.numberDigits = std::clamp<std::size_t>(fieldEnd == std::string_view::npos ? 0 : fieldEnd - firstField,
                                                    PRINT_NUMBER_DIGITS, 9);
    expected.bytesOfNumber = [](std::size_t number) { return number == 0 ? PrintKey::BYTES : 0; };
    const std::optional<CheckedLine> read = ReadCheckedLine(line, expected);
    if (!read || read->data.size() != PrintKey::BYTES) return false;
    const PrintKey key = PrintKey::FromBytes(std::span<const byte, PrintKey::BYTES>(read->data.data(), PrintKey::BYTES));
    if (!Plausible(key) || PrintNumberDigits(key.streamLength) != expected.numberDigits) return false;
    const auto same = std::ranges::find_if(pieces, [&](const PieceLines& piece) { return piece.key.SamePiece(key); });
    current = static_cast<std::size_t>(same - pieces.begin());
    if (current == pieces.size()) {
        if (pieces.size() >= KeptPieces::MOST) return false;
        pieces.push_back({key, {}});
    }
    if (std::ranges::none_of(pagesFound, [&](const PageFound& p) { return p.piece == current && p.page == key.page; }))
        pagesFound.push_back({current, key.page, text});
    pageOpen = true;
    lastNumber = static_cast<std::size_t>(key.page - 1) * DATA_LINES_PER_PAGE;
    pageKey = key;
    return true;
}

void PrintFormReader::TakeDataLine(std::string_view line) {
    PieceLines& piece = pieces[current];
    const std::size_t length = piece.key.streamLength;
    const std::size_t first = static_cast<std::size_t>(pageKey.page - 1) * DATA_LINES_PER_PAGE + 1;
    const std::size_t last = std::min(PrintDataLines(length), first + DATA_LINES_PER_PAGE - 1);
    if (lastNumber >= last) {
        pageOpen = false;  // the page is over: what follows is other text until the next key line
        return;
    }
    LineExpectation expected;
    expected.numberDigits = PrintNumberDigits(length);
    expected.bytesOfNumber = [&](std::size_t number) { return number >= first && number <= last ? BytesOfLine(number, length) : 0; };
    expected.candidates.push_back({lastNumber + 1, expected.bytesOfNumber(lastNumber + 1)});
    const std::optional<CheckedLine> read = ReadCheckedLine(line, expected);
    if (!read) {
        ++lastNumber;  // OCR keeps lines apart: the line that could not be read is the next one
        unread.emplace(current, lastNumber);
        return;
    }
    lastNumber = read->number;
    if (piece.lines.contains(read->number) || held + read->data.size() > MOST_BYTES) return;
    held += read->data.size();
    piece.lines.emplace(read->number, read->data);
}

std::size_t PrintFormReader::UnreadLines() const {
    return static_cast<std::size_t>(std::ranges::count_if(
        unread, [&](const auto& line) { return !pieces[line.first].lines.contains(line.second); }));
}

void PrintFormReader::TakeLine(std::string_view line) {
    if (!LooksLikeCheckedLine(line)) return;
    if (TakeKeyLine(line)) return;
    if (pageOpen) TakeDataLine(line);
}

namespace {

// The bytes [from, from + count) of a piece's stream, when the lines that hold them were read.
std::optional<std::vector<byte>> BytesRead(const std::map<std::size_t, std::vector<byte>>& lines, std::size_t from,
                                           std::size_t count) {
    std::vector<byte> bytes;
    for (std::size_t at = from; at < from + count; ++at) {
        const auto line = lines.find(at / PRINT_LINE_BYTES + 1);
        if (line == lines.end() || at % PRINT_LINE_BYTES >= line->second.size()) return std::nullopt;
        bytes.push_back(line->second[at % PRINT_LINE_BYTES]);
    }
    return bytes;
}

// The file name a piece's lines hold, when they were read.
std::optional<std::string> NameRead(int pieceNo, const std::map<std::size_t, std::vector<byte>>& lines) {
    const std::size_t nameAt = PrintPadding(pieceNo);
    const std::optional<std::vector<byte>> length = BytesRead(lines, nameAt, 1);
    if (!length) return std::nullopt;
    const std::optional<std::vector<byte>> name = BytesRead(lines, nameAt + 1, (*length)[0]);
    if (!name) return std::nullopt;
    return std::string(name->begin(), name->end());
}

// The Base64 text of a line's bytes with every character that holds a bit of an unknown byte
// written as ERASED_CHARACTER: the row correction then loses only the words of those bytes, where
// an erased line would cost it every word of the line. The padding of a short last line holds no
// byte's bits and stays, so the row correction still tells how many bytes the line holds.
std::string ErasedWhereUnknown(std::string base64, std::span<const char> known) {
    for (std::size_t b = 0; b < known.size(); ++b) {
        if (known[b]) continue;
        // Byte b holds bits 8b to 8b + 7 of the line, which characters 8b / 6 to (8b + 7) / 6 hold.
        for (std::size_t c = 8 * b / 6; c <= (8 * b + 7) / 6 && c < base64.size(); ++c) base64[c] = ERASED_CHARACTER;
    }
    return base64;
}

}  // namespace

std::vector<std::optional<std::string>> PrintFormReader::Names() const {
    std::vector<std::optional<std::string>> names;
    for (const PieceLines& piece : pieces) names.push_back(NameRead(piece.key.pieceNo, piece.lines));
    // A piece whose name line was lost has the name of the other pieces of its file.
    auto sameFile = [](const PrintKey& a, const PrintKey& b) {
        return a.fileDigest == b.fileDigest && a.needed == b.needed && a.total == b.total;
    };
    for (std::size_t k = 0; k < pieces.size(); ++k)
        for (std::size_t other = 0; other < pieces.size() && !names[k]; ++other)
            if (names[other] && sameFile(pieces[k].key, pieces[other].key)) names[k] = names[other];
    return names;
}

// A piece of which less than half was read is left out: it would hold little but erased lines, and
// its text would be as long as it says it is, however little of it was there.
bool PrintFormReader::Given(std::size_t k, const std::optional<std::string>& name) const {
    const PieceLines& piece = pieces[k];
    const std::size_t length = piece.key.streamLength;
    if (!name || 2 * piece.lines.size() < PrintDataLines(length)) return false;
    return PrintPadding(piece.key.pieceNo) + 1 + name->size() + MIN_STREAM_LENGTH <= length;
}

std::vector<PrintPageRead> PrintFormReader::PagesRead() const {
    const std::vector<std::optional<std::string>> names = Names();
    std::vector<PrintPageRead> read;
    for (const PageFound& found : pagesFound) {
        const PieceLines& piece = pieces[found.piece];
        PrintPageRead page;
        page.text = found.text;
        page.key = piece.key;
        page.key.page = found.page;
        page.fileName = names[found.piece].value_or(std::string());
        page.pieceRead = Given(found.piece, names[found.piece]);
        const std::size_t first = static_cast<std::size_t>(found.page - 1) * DATA_LINES_PER_PAGE + 1;
        const std::size_t last = std::min(PrintDataLines(piece.key.streamLength), first + DATA_LINES_PER_PAGE - 1);
        for (std::size_t number = first; number <= last; ++number) page.linesErased += piece.lines.contains(number) ? 0 : 1;
        read.push_back(std::move(page));
    }
    return read;
}

std::vector<std::string> PrintFormReader::Pieces() const {
    const std::vector<std::optional<std::string>> names = Names();
    std::vector<std::string> texts;
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        if (!Given(k, names[k])) continue;
        const PieceLines& piece = pieces[k];
        const std::size_t length = piece.key.streamLength;
        const std::size_t dataAt = PrintPadding(piece.key.pieceNo) + 1 + names[k]->size();
        std::vector<byte> stream(length, 0);
        std::vector<char> known(length, 0);  // whether each byte was read
        for (const auto& [number, data] : piece.lines) {
            const std::size_t from = (number - 1) * PRINT_LINE_BYTES;
            std::copy(data.begin(), data.end(), stream.begin() + static_cast<std::ptrdiff_t>(from));
            std::fill_n(known.begin() + static_cast<std::ptrdiff_t>(from), data.size(), 1);
        }
        PieceHeader header;
        header.fileName = *names[k];
        header.pieceNo = piece.key.pieceNo;
        header.needed = piece.key.needed;
        header.total = piece.key.total;
        header.fileDigest = piece.key.fileDigest;
        header.fileCrcText = UpperHex(header.fileDigest);
        header.pieceDigest = piece.key.pieceDigest;
        std::string text;
        for (const std::string& headerLine : CanonicalHeaderLines(header)) text += headerLine + "\r\n";
        for (std::size_t at = dataAt; at < length; at += FULL_LINE_DATA) {
            const std::size_t n = std::min(FULL_LINE_DATA, length - at);
            text += ErasedWhereUnknown(Base64(std::span<const byte>(stream).subspan(at, n)),
                                       std::span<const char>(known.data() + at, n));
            text += "\r\n";
        }
        text += std::string(PIECE_END_LINE) + "\r\n";
        texts.push_back(std::move(text));
    }
    return texts;
}

std::vector<std::string> ReadPrintForms(std::string_view text) {
    PrintFormReader reader;
    while (!text.empty()) {
        const std::size_t end = text.find_first_of("\r\n");
        reader.TakeLine(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return reader.Pieces();
}

}  // namespace parcelon
