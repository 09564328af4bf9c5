// SPDX-License-Identifier: MIT
// PieceLayout: the sizes of the header and of the data lines.
#include "parcelon/piece/PieceLayout.h"

namespace parcelon {

PieceLayout::PieceLayout(const PieceHeaderFields& fields, std::uint64_t dataLength) {
    // The checksums' texts have a fixed length, so any will do for the sizes.
    const auto header = HeaderLines(fields, BLANK_CHECKSUM, BLANK_CHECKSUM);
    std::uint64_t before = 0;
    for (int i = 0; i + 1 < HEADER_LINES; ++i) before += header[static_cast<std::size_t>(i)].size() + LINE_END_SIZE;
    *this = PieceLayout(before + FILECRC_LABEL.size(), before + header.back().size() + LINE_END_SIZE, dataLength);
}

PieceLayout::PieceLayout(std::uint64_t checksumsOffset, std::uint64_t dataStart, std::uint64_t dataLength)
    : checksumsOffset(checksumsOffset), dataStart(dataStart), dataLength(dataLength) {
    const std::uint64_t characters = Base64Characters(dataLength);
    lines = (characters + BASE64_LINE_LENGTH - 1) / BASE64_LINE_LENGTH;
    lastLineLength = lines == 0 ? 0 : static_cast<std::size_t>(characters - BASE64_LINE_LENGTH * (lines - 1));
    endLineOffset = dataStart + characters + LINE_END_SIZE * lines;
}

std::uint64_t PieceLayout::DataLengthOfSize(const PieceHeaderFields& fields, std::uint64_t size) {
    const PieceLayout header(fields, 0);  // the header's text is made once, not at every step
    std::uint64_t low = 0, high = size;
    while (low < high) {
        const std::uint64_t middle = low + (high - low + 1) / 2;
        if (PieceLayout(header.checksumsOffset, header.dataStart, middle).Size() <= size) low = middle;
        else high = middle - 1;
    }
    return low;
}

}  // namespace parcelon
