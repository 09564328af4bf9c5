// SPDX-License-Identifier: MIT
// Fuzz target: the reading of OCR text over arbitrary lines: realigned data lines keep their
// number of words, each one a 16-bit value or erased, and a line of the grid's length that is
// Base64 reads as it is; frame and header lines, signs and checksums never fail otherwise.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "parcelon/kernels/Base64Alphabet.h"
#include "parcelon/piece/OcrLineRepair.h"
#include "parcelon/piece/PieceHeader.h"

namespace {

using namespace parcelon;

bool IsBase64(std::string_view line) {
    for (const char c : line)
        if (kernels::BASE64_VALUES[static_cast<byte>(c)] == kernels::NO_BASE64_VALUE) return false;
    return true;
}

void CheckRealigned(std::string_view line, std::size_t length, const std::vector<std::int32_t>& known) {
    const std::vector<std::int32_t> words = RealignedWords(line, length, known);
    if (words.size() != length * 6 / 16) std::abort();
    for (const std::int32_t word : words)
        if (word < -1 || word > 0xFFFF) std::abort();
    // A line of the grid's length is read as it is, whatever is known.
    if (line.size() == length && IsBase64(line) && words != RealignedWords(line, length, {})) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // The first byte: the grid's length (a last line of 4 to 72 characters) and how many words are known.
    const std::size_t length = 4 * (1 + data[0] % 18);
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    std::vector<std::int32_t> known;
    for (std::size_t i = 0; i + 1 < text.size() && known.size() < (data[0] >> 5); i += 2)
        known.push_back(static_cast<std::int32_t>(static_cast<byte>(text[i]) << 8 | static_cast<byte>(text[i + 1])));
    CheckRealigned(text.substr(0, 200), length, known);

    std::string scratch;
    const std::string_view mapped = OcrDataLine(text, scratch);
    if (mapped.size() > text.size()) std::abort();  // every form is one character for one or more bytes
    CheckRealigned(mapped.substr(0, 200), length, {});

    (void)IsOcrFrameLine(text, PIECE_START_LINE);
    (void)IsOcrFrameLine(text, PIECE_END_LINE);
    (void)MayBeOcrConfusedHex(text.substr(0, text.size() / 2), text.substr(text.size() / 2));

    // Three header lines from the text, split at its first two line feeds.
    std::array<std::string, HEADER_LINES> lines{std::string(PIECE_START_LINE)};
    std::size_t from = 0;
    for (int i = 1; i < HEADER_LINES; ++i) {
        const std::size_t end = std::min(text.size(), text.find('\n', from));
        lines[static_cast<std::size_t>(i)] = std::string(text.substr(from, end - from));
        from = std::min(text.size(), end + 1);
    }
    if (RepairOcrHeaderLines(std::span<std::string, 3>(lines.data() + 1, 3))) {
        if (!lines[1].starts_with(FILENAME_LABEL) || !lines[2].starts_with(PIECENO_LABEL) || !lines[3].starts_with(FILECRC_LABEL))
            std::abort();
        PieceHeader header;
        (void)ParsePieceHeader(lines, header);
    }
    return 0;
}
