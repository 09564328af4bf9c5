// SPDX-License-Identifier: MIT
// Reading and checking one piece file.
#include "parcelon/piece/PieceCheck.h"


#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "parcelon/codec/Base64Decoder.h"
#include "parcelon/kernels/Base64Alphabet.h"
#include "parcelon/piece/LineReader.h"
#include "parcelon/piece/PieceBodyScanner.h"
#include "parcelon/piece/PieceChecksum.h"
#include "parcelon/piece/PieceFormat.h"
#include "parcelon/piece/PieceHeader.h"
#include "parcelon/piece/PieceLayout.h"
#include "parcelon/piece/UnicodeText.h"
#include "parcelon/stream/Filter.h"

namespace parcelon {
namespace {

PieceCheck Reject(PieceCheck check, PieceStatus status, std::string reason) {
    check.status = status;
    check.reason = std::move(reason);
    return check;
}
}  // namespace

int Base64Value(char c) {
    const byte value = kernels::BASE64_VALUES[static_cast<byte>(c)];
    return value == kernels::NO_BASE64_VALUE ? -1 : value;
}

namespace {

// Reads the start line and the four header lines; false (with the check rejected) when they fail.
// asWritten tells whether the lines are those parcelon writes for their fields; uncheckable gets
// the reason a header that was read leaves its piece unchecked, or stays empty.
bool ReadHeader(LineReader& reader, PieceCheck& check, bool& asWritten, std::string& uncheckable) {
    if (!reader.IsOpen()) return check = Reject(check, PieceStatus::Unreadable, "cannot be opened"), false;
    std::string lines[HEADER_LINES];
    // Without its start line a file is not known to be a piece, even when reading it failed.
    if (!reader.Next(lines[0]) || lines[0] != PIECE_START_LINE) {
        if (reader.ReadError()) return check = Reject(check, PieceStatus::Unreadable, "cannot be read"), false;
        return check = Reject(check, PieceStatus::NotAPiece, "not a piece"), false;
    }
    for (int i = 1; i < HEADER_LINES; ++i) {
        if (!reader.Next(lines[i]))
            return check = Reject(check, PieceStatus::Truncated, "truncated (the header ends early)"), false;
        if (reader.LastTooLong())
            return check = Reject(check, PieceStatus::Damaged, "damaged (a header line is too long)"), false;
    }
    HeaderParse parse = ParsePieceHeader(lines, check.header);
    if (parse.status == HeaderStatus::PieceCrcErased || parse.status == HeaderStatus::FileCrcErased) {
        // Its rows can still take part in a rebuild that corrects them.
        check.headerRead = true;
        uncheckable = std::move(parse.reason);
        return true;
    }
    if (parse.status != HeaderStatus::Ok) {
        const PieceStatus status = parse.status == HeaderStatus::Incomplete ? PieceStatus::Incomplete : PieceStatus::Damaged;
        return check = Reject(check, status, std::move(parse.reason)), false;
    }
    check.headerRead = true;
    asWritten = std::ranges::equal(lines, CanonicalHeaderLines(check.header));
    return true;
}

// Whether a good piece is its whole file as parcelon writes it. Its lines are then those parcelon
// writes, up to their line ends; a file of the written size has CR LF after every one.
bool IsCanonical(const PieceCheck& check, bool headerAsWritten) {
    if (!headerAsWritten || check.fileHoldsMore || check.text.offset != 0 || check.text.length != PieceText::TO_THE_END)
        return false;
    return TextLength(check.text) == PieceLayout(check.header.Fields(), check.dataLength).Size();
}

}  // namespace

namespace {

// A bad line that mail, a terminal or an editor may have made: empty, far longer than a full line (a
// body joined up), or holding blanks, quote marks, a carriage return, a quoted-printable escape or a
// frame line's '<', a form feed or a character outside ASCII. A character or two too many or too few is damage.
bool LooksHandled(const BodyEvent& event) {
    constexpr std::size_t JOINED_LINE = BASE64_LINE_LENGTH + 8;
    const std::string_view line = event.line;
    return line.empty() || event.fault == LineFault::TooLong || line.size() > JOINED_LINE ||
           line.find_first_of(" \t>\r<\f") != std::string_view::npos || HoldsNonAscii(line) ||
           line.find("=3D") != std::string_view::npos || line.find("=3d") != std::string_view::npos;
}

}  // namespace

PieceCheck UncheckedPiece(const std::string& path) {
    PieceCheck check;
    check.path = check.file = path;
    check.text = PieceText{SharedFile::OpenForReading(path)};
    return check;
}

PieceCheck CheckPieceHeader(PieceCheck check) {
    check.status = PieceStatus::NotAPiece;
    check.reason.clear();
    check.canonical = false;
    LineReader reader(check.text);
    bool asWritten = false;
    std::string uncheckable;
    if (ReadHeader(reader, check, asWritten, uncheckable) && !uncheckable.empty())
        return Reject(check, PieceStatus::Damaged, std::move(uncheckable));
    return check;
}

PieceCheck CheckPieceHeader(const std::string& path) { return CheckPieceHeader(UncheckedPiece(path)); }

PieceCheck CheckPiece(const std::string& path) { return CheckPiece(UncheckedPiece(path)); }

namespace {

// Takes the decoded data of a piece: hashes it, counts it into the check and keeps its first four
// bytes, the data's own header. The check, the checksum and the header bytes are borrowed.
class DecodedPieceData : public Sink {
public:
    DecodedPieceData(PieceCheck& check, PieceChecksum& checksum, byte (&streamHeader)[STREAM_HEADER_SIZE])
        : check(check), checksum(checksum), streamHeader(streamHeader) {}

    void PutByte(byte b) override { PutBytes(&b, 1); }
    void PutBytes(const byte* data, word16 length) override {
        for (word16 i = 0; i < length && check.dataLength + i < STREAM_HEADER_SIZE; ++i) streamHeader[check.dataLength + i] = data[i];
        checksum.Update(data, length);
        check.dataLength += length;
    }

private:
    PieceCheck& check;
    PieceChecksum& checksum;
    byte (&streamHeader)[STREAM_HEADER_SIZE];
};

}  // namespace

PieceCheck CheckPiece(PieceCheck check) {
    check.status = PieceStatus::NotAPiece;
    check.reason.clear();
    check.canonical = false;
    check.dataLength = check.bodyLines = check.badLines = 0;
    check.bodyCounted = false;
    check.lastLineLength = 0;
    LineReader reader(check.text);
    bool headerAsWritten = false;
    std::string uncheckable;
    if (!ReadHeader(reader, check, headerAsWritten, uncheckable)) return check;

    PieceChecksum checksum(check.header.fileDigest, check.header.needed);
    byte streamHeader[STREAM_HEADER_SIZE] = {};
    // Full lines are decoded straight into data, other lines through the decoder into a second
    // sink on the same check and checksum. The decoder passes on every group once it is whole, and
    // lines are decoded directly only while every line before was a full one, so the decoder then
    // holds no part of a group and the data stays in order.
    DecodedPieceData data(check, checksum, streamHeader);
    Base64Decoder decoder(new DecodedPieceData(check, checksum, streamHeader));
    SecBlock<byte> block(256 * FULL_LINE_DATA);  // more than the reader's buffer holds lines
    PieceBodyScanner scanner(reader);
    check.showsTextHandling = false;
    std::uint64_t fullLines = 0;
    bool bodyDamaged = false, endSeen = false;
    for (bool reading = true; reading;) {
        // After damage the lines are only counted: the piece is rejected whatever they hold. Full
        // lines still go through the bulk kernels, which find them faster than one by one.
        const FullLineRoom room{block.data(), block.Size() / FULL_LINE_DATA, FullLineRoom::Form::Data};
        const BodyEvent event = scanner.Next(room);
        switch (event.kind) {
            case BodyEventKind::FullLines:
                check.bodyLines += event.lines;
                fullLines += event.lines;
                check.lastLineLength = BASE64_LINE_LENGTH;
                if (!bodyDamaged) data.PutBytes(block.data(), static_cast<word16>(FULL_LINE_DATA * event.lines));
                break;
            case BodyEventKind::Line:
                ++check.bodyLines;
                check.lastLineLength = event.line.size();
                if (event.line.size() == BASE64_LINE_LENGTH) ++fullLines;
                if (!bodyDamaged)
                    decoder.PutBytes(reinterpret_cast<const byte*>(event.line.data()), static_cast<word16>(event.line.size()));
                break;
            case BodyEventKind::BadLine:
                ++check.bodyLines;
                ++check.badLines;
                check.lastLineLength = event.line.size();
                if (event.line.size() == BASE64_LINE_LENGTH) ++fullLines;
                check.showsTextHandling |= LooksHandled(event);
                bodyDamaged = true;
                break;
            case BodyEventKind::End:
                endSeen = true;
                [[fallthrough]];
            default:
                reading = false;
        }
    }
    check.bodyCounted = true;
    decoder.EndInput();  // the padded last group
    // A body mostly of other widths was rewrapped; the search reads it as one stream.
    if (check.bodyLines > 1 && fullLines * 10 < (check.bodyLines - 1) * 9) check.showsTextHandling = true;
    if (!endSeen) check.showsTextHandling = true;
    if (reader.ReadError()) return Reject(check, PieceStatus::Unreadable, "cannot be read");
    // The header's fault is the one CheckPieceHeader finds too; the body was counted all the same.
    if (!uncheckable.empty()) return Reject(check, PieceStatus::Damaged, std::move(uncheckable));
    if (!endSeen) return Reject(check, PieceStatus::Truncated, "truncated (no end line)");
    if (scanner.Next().kind == BodyEventKind::TextAfterEnd) {
        check.showsTextHandling = true;
        return Reject(check, PieceStatus::Damaged, "damaged (text after the end line)");
    }
    if (bodyDamaged || check.bodyLines == 0)
        return Reject(check, PieceStatus::Damaged, "damaged (a data line is not valid Base64)");
    if (checksum.Digest() != check.header.pieceDigest) return Reject(check, PieceStatus::Damaged, "damaged (checksum mismatch)");
    if (!IsPieceStreamLength(check.dataLength))
        return Reject(check, PieceStatus::Damaged, "damaged (the data is not a piece stream)");
    const StreamHeader own = StreamHeader::Read(streamHeader);
    if (!own.Fits(check.header))
        return Reject(check, PieceStatus::Damaged, "damaged (the data's own header says piece " +
                                                       std::to_string(own.position) + " of " + std::to_string(own.needed) +
                                                       " needed)");
    check.status = PieceStatus::Good;
    check.canonical = IsCanonical(check, headerAsWritten);
    return check;
}

}  // namespace parcelon
