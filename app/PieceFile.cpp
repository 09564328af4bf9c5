// The piece header writer.
#include "app/PieceFile.h"

#include <string>

#include "app/TextModeFile.h"

namespace parcelon {

PieceHeaderOffsets WritePieceHeader(const char* pieceName, const PieceHeaderFields& f) {
    TextModeFile writer(pieceName, TextModeFile::Mode::CreateOrTruncate);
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

}  // namespace parcelon
