// SPDX-License-Identifier: MIT
// The piece header writer and the layout of its checksum fields.
#include "app/PieceFile.h"

#include <algorithm>
#include <string>

#include "app/TextModeFile.h"

namespace parcelon {

namespace {

constexpr std::string_view BLANK_CRC = "        ";

// The header's text up to the FILECRC value, and from there to the end of the header.
struct HeaderTexts {
    std::string beforeChecksums;
    std::string checksumsLine;
};

HeaderTexts TextsOf(const PieceHeaderFields& f) {
    HeaderTexts texts;
    std::string& text = texts.beforeChecksums;
    text.append(PIECE_START_LINE).append("\nFILENAME: ").append(f.baseName);
    text.append("\nPIECENO: ").append(std::to_string(f.pieceNumber));
    text.append(" NEEDED: ").append(std::to_string(f.needed));
    text.append(" TOTAL: ").append(std::to_string(f.total));
    text.append(" ENCODING: BASE64\nFILECRC: ");
    texts.checksumsLine = ChecksumFields(BLANK_CRC, BLANK_CRC) + "\n";
    return texts;
}

// Text as a text-mode file stores it takes one byte more for every line feed.
std::int64_t StoredLength(std::string_view text) {
    return static_cast<std::int64_t>(text.size() + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')));
}

PieceHeaderOffsets WriteHeader(TextModeFile& writer, const PieceHeaderFields& f) {
    const HeaderTexts texts = TextsOf(f);
    writer.Write(texts.beforeChecksums);
    PieceHeaderOffsets offsets{};
    offsets.checksumsOffset = writer.Tell();
    writer.Write(texts.checksumsLine);
    offsets.dataStart = writer.Tell();
    offsets.file = writer.Identity();
    return offsets;
}

}  // namespace

std::string ChecksumFields(std::string_view fileCrc, std::string_view pieceCrc) {
    return std::string(fileCrc).append(" PIECECRC: ").append(pieceCrc);
}

PieceHeaderOffsets PieceHeaderLayout(const PieceHeaderFields& fields) {
    const HeaderTexts texts = TextsOf(fields);
    PieceHeaderOffsets offsets{};
    offsets.checksumsOffset = StoredLength(texts.beforeChecksums);
    offsets.dataStart = offsets.checksumsOffset + StoredLength(texts.checksumsLine);
    return offsets;
}

PieceHeaderOffsets WritePieceHeader(const char* pieceName, const PieceHeaderFields& fields) {
    TextModeFile writer(pieceName, TextModeFile::Mode::CreateOrTruncate);
    return WriteHeader(writer, fields);
}

PieceHeaderOffsets WritePieceHeader(int descriptor, const PieceHeaderFields& fields) {
    TextModeFile writer(descriptor, TextModeFile::Mode::CreateOrTruncate);
    return WriteHeader(writer, fields);
}

}  // namespace parcelon
