// SPDX-License-Identifier: MIT
// The piece header writer and the layout of its checksum fields.
#include "parcelon/app/PieceFile.h"

#include <string>

#include "parcelon/app/TextModeFile.h"

namespace parcelon {

namespace {

constexpr std::string_view BLANK_CRC = "        ";

PieceHeaderOffsets WriteHeader(TextModeFile& writer, const PieceHeaderFields& f) {
    std::string text;
    text.append(PIECE_START_LINE).append("\nFILENAME: ").append(f.baseName);
    text.append("\nPIECENO: ").append(std::to_string(f.pieceNumber));
    text.append(" NEEDED: ").append(std::to_string(f.needed));
    text.append(" TOTAL: ").append(std::to_string(f.total));
    text.append(" ENCODING: BASE64\nFILECRC: ");
    writer.Write(text);
    PieceHeaderOffsets offsets{};
    offsets.checksumsOffset = writer.Tell();
    writer.Write(ChecksumFields(BLANK_CRC, BLANK_CRC) + "\n");
    offsets.dataStart = writer.Tell();
    offsets.file = writer.Identity();
    return offsets;
}

}  // namespace

std::string ChecksumFields(std::string_view fileCrc, std::string_view pieceCrc) {
    return std::string(fileCrc).append(" PIECECRC: ").append(pieceCrc);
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
