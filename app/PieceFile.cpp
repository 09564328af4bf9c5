// SPDX-License-Identifier: MIT
// The piece header writer, and where it puts the checksum fields and the data.
#include "app/PieceFile.h"

#include <string>

#include "app/TextModeFile.h"
#include "parcelon/piece/PieceLayout.h"

namespace parcelon {

namespace {

// The lines go with LF alone, which the text-mode layer stores as CR LF; both checksum fields are
// blank until the split knows them.
PieceHeaderOffsets WriteHeader(TextModeFile& writer, const PieceHeaderFields& f) {
    const auto lines = HeaderLines(f, BLANK_CHECKSUM, BLANK_CHECKSUM);
    std::string beforeChecksums;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) beforeChecksums.append(lines[i]).append("\n");
    const std::string_view checksumsLine = lines.back();
    beforeChecksums.append(checksumsLine.substr(0, FILECRC_LABEL.size()));
    writer.Write(beforeChecksums);
    PieceHeaderOffsets offsets{};
    offsets.checksumsOffset = writer.Tell();
    writer.Write(std::string(checksumsLine.substr(FILECRC_LABEL.size())) + "\n");
    offsets.dataStart = writer.Tell();
    offsets.file = writer.Identity();
    return offsets;
}

}  // namespace

PieceHeaderOffsets PieceHeaderLayout(const PieceHeaderFields& fields) {
    const PieceLayout layout(fields, 0);
    PieceHeaderOffsets offsets{};
    offsets.checksumsOffset = static_cast<std::int64_t>(layout.ChecksumsOffset());
    offsets.dataStart = static_cast<std::int64_t>(layout.DataStart());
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
