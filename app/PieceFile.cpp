// The piece header writer.
#include "app/PieceFile.h"

#include <string>

#include "app/TextModeFile.h"

namespace parcelon {

namespace {

PieceHeaderOffsets WriteHeader(TextModeFile& writer, const PieceHeaderFields& f) {
    std::string text;
    text.append(PIECE_START_LINE).append("\nFILENAME: ").append(f.baseName);
    text.append("\nPIECENO: ").append(std::to_string(f.pieceNumber));
    text.append(" NEEDED: ").append(std::to_string(f.needed));
    text.append(" TOTAL: ").append(std::to_string(f.total));
    text.append(" ENCODING: BASE64\nFILECRC: ").append(f.fileCrc).append(" PIECECRC: ");
    writer.Write(text);
    PieceHeaderOffsets offsets{};
    offsets.checksumOffset = writer.Tell();
    writer.Write("        \n");
    offsets.dataStart = writer.Tell();
    offsets.file = writer.Identity();
    return offsets;
}

}  // namespace

PieceHeaderOffsets WritePieceHeader(const char* pieceName, const PieceHeaderFields& fields) {
    TextModeFile writer(pieceName, TextModeFile::Mode::CreateOrTruncate);
    return WriteHeader(writer, fields);
}

PieceHeaderOffsets WritePieceHeader(int descriptor, const PieceHeaderFields& fields) {
    TextModeFile writer(descriptor, TextModeFile::Mode::CreateOrTruncate);
    return WriteHeader(writer, fields);
}

}  // namespace parcelon
