// SPDX-License-Identifier: MIT
// CanonicalPieceReader: the header, the last line and ranges of data lines, read by offset.
#include "parcelon/piece/CanonicalPieceReader.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "parcelon/codec/Base64Decoder.h"
#include "parcelon/files/ReadAt.h"
#include "parcelon/kernels/KernelTable.h"

namespace parcelon {

// Checks a piece file against the exact text expected for its header and layout, reading by offset
// with ReadFullyAt. The header check compares whole bytes, and the last line's padding gives the
// exact data length. DecodeLines takes a range in one read, hands the full lines to the kernel's
// bulk decoder and leaves the body's last line, which may be short or padded, to DecodeLastLine.
// The methods change no member, so they need no order of calls; DecodeLines works in the caller's
// two buffers.
CanonicalPieceReader::CanonicalPieceReader(int descriptor, const PieceHeader& header, const PieceLayout& layout)
    : descriptor(descriptor), header(header), layout(layout) {}

// A file shorter than the header leaves zero characters at the end of found, where expected has
// LF, so it compares unequal.
bool CanonicalPieceReader::HeaderIsCanonical() const {
    std::string expected;
    for (const std::string& line : CanonicalHeaderLines(header)) expected.append(line).append(CRLF);
    std::string found(expected.size(), '\0');
    const ReadAtResult read = ReadFullyAt(descriptor, found.data(), found.size(), 0);
    return !read.failed && found == expected;
}

std::optional<std::uint64_t> CanonicalPieceReader::DataLengthOfLastLine() const {
    // Without this, DataLines() - 1 below would wrap round.
    if (layout.DataLines() == 0) return std::nullopt;
    std::string line(layout.LastLineLength(), '\0');
    const ReadAtResult read = ReadFullyAt(descriptor, line.data(), line.size(), layout.LineOffset(layout.DataLines() - 1));
    if (read.failed || read.bytes != line.size() || !IsWellFormedDataLine(line)) return std::nullopt;
    const auto padding = static_cast<std::size_t>(std::count(line.begin(), line.end(), '='));
    // With 54 data bytes to a full line, a third and last line of 8 characters with one '=' gives
    // 54 * 2 + 6 - 1 = 113.
    return FULL_LINE_DATA * (layout.DataLines() - 1) + line.size() / 4 * 3 - padding;  // 4 characters make 3 bytes
}

// Returns 0 for a malformed line, which DecodeLines takes as failure. Finish comes before
// TakeBytes so that a padded last group is decoded too.
std::size_t CanonicalPieceReader::DecodeLastLine(const byte* line, byte* out) const {
    const std::string_view text(reinterpret_cast<const char*>(line), layout.LastLineLength());
    if (!IsWellFormedDataLine(text)) return 0;
    Base64Decoder decoder;
    decoder.PutBytes(line, static_cast<word16>(layout.LastLineLength()));
    decoder.Finish();
    return decoder.TakeBytes(out, static_cast<word16>(FULL_LINE_DATA));
}

std::optional<std::size_t> CanonicalPieceReader::DecodeLines(std::uint64_t first, std::uint64_t end, std::vector<byte>& text,
                                                             std::vector<byte>& data) const {
    // The last line is left out of fullLines, so a range that reaches the end needs first < end.
    const bool last = end == layout.DataLines();
    const std::size_t fullLines = static_cast<std::size_t>(end - first) - (last ? 1 : 0);
    std::size_t length = FULL_LINE_WITH_CRLF * fullLines;
    if (last) length += layout.LastLineLength() + CRLF.size() + PIECE_END_LINE.size() + CRLF.size();
    text.resize(length + 1);  // one byte more shows text after the end line
    // Room for one line more than the full ones, where the last line goes; the returned count, not
    // data.size(), tells how much is valid.
    data.resize(FULL_LINE_DATA * (fullLines + 1));
    const ReadAtResult read = ReadFullyAt(descriptor, text.data(), length + 1, layout.LineOffset(first));
    // Within the body the extra byte must exist, since more text follows; after the end line it
    // must not.
    if (read.failed || read.bytes != (last ? length : length + 1)) return std::nullopt;

    std::size_t consumed = 0;
    const KernelTable& table = Kernels(DefaultKernel());
    // Lines ended by LF alone would be consumed in fewer bytes: every line here ends in CR LF.
    if (table.decodeBase64TextLines(text.data(), FULL_LINE_WITH_CRLF * fullLines, fullLines, data.data(), consumed) != fullLines ||
        consumed != FULL_LINE_WITH_CRLF * fullLines)
        return std::nullopt;
    std::size_t decoded = FULL_LINE_DATA * fullLines;
    if (!last) return decoded;
    const byte* const line = text.data() + consumed;
    const std::string_view rest(reinterpret_cast<const char*>(line + layout.LastLineLength()),
                                length - consumed - layout.LastLineLength());
    if (rest != std::string(CRLF) + std::string(PIECE_END_LINE) + std::string(CRLF)) return std::nullopt;
    const std::size_t lastBytes = DecodeLastLine(line, data.data() + decoded);
    if (lastBytes == 0) return std::nullopt;
    return decoded + lastBytes;
}

}  // namespace parcelon
