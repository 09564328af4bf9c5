// Piece names and the piece header writer.
#include "app/PieceFile.h"

#include "app/TextModeFile.h"
#include "share/Misc.h"

namespace parcelon {

std::string BaseName(std::string_view fileName) {
    Check(!fileName.empty(), "i>0", "PARCELON", __LINE__);
    const std::size_t lastSeparator = fileName.find_last_of("/\\");
    std::string_view base = lastSeparator == std::string_view::npos ? fileName : fileName.substr(lastSeparator + 1);
    return std::string(base.substr(0, FILENAME_LENGTH - 1));
}

std::string PieceNamePrefix(std::string_view baseName) {
    std::string prefix(baseName.substr(0, baseName.find('.')));
    prefix += '.';
    Check(prefix.size() <= FILENAME_LENGTH + 1, "pieceNamePrefixLength <= FILENAME_LENGTH+1", "PARCELON", __LINE__);
    return prefix;
}

std::string PieceName(std::string_view prefix, int pieceNumber) {
    std::string name(prefix);
    name += static_cast<char>('0' + pieceNumber / 100);
    name += static_cast<char>('0' + pieceNumber / 10 % 10);
    name += static_cast<char>('0' + pieceNumber % 10);
    return name;
}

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
    return offsets;
}

}  // namespace parcelon
