// SPDX-License-Identifier: MIT
// PieceBodySource: the data lines of a piece file as a stream.
#include "parcelon/piece/PieceBodySource.h"

#include <algorithm>
#include <cstring>

#include "parcelon/piece/PieceDataCheck.h"
#include "parcelon/files/FileErrors.h"
#include "parcelon/piece/PieceFormat.h"

namespace parcelon {

// Pulls a piece's body from the scanner in portions and pushes it to the attachment, as text lines
// or as decoded bytes. The constructor first moves the reader past the header, since the scanner
// works on that same reader. Full lines land straight in gathered; when decoding, the first other
// line switches the rest of the body to a line decoder, so the bytes keep their order. With a
// check, a broken rule throws, but blocks passed on earlier have reached the attachment by then.
PieceBodySource::PieceBodySource(PieceText piece, BufferedTransformation* attachment, PieceCheck* checking,
                                 KernelChoice kernel, Output output)
    : Source(attachment),
      reader(std::move(piece)),
      scanner(reader, kernel),
      checking(checking),
      decoding(output == Output::Data),
      gathered(GATHER_SIZE) {
    if (!reader.IsOpen()) {
        if (checking) throw PieceRejected();
        throw OpenErr();
    }
    std::string_view line;
    // Unchecked, a header that ends early counts as an ended body: Produce then gives nothing, or
    // throws if reading failed.
    for (int i = 0; i < HEADER_LINES; ++i)
        if (!reader.Next(line)) bodyEnded = true;
    if (checking && bodyEnded) throw PieceRejected();
}

word16 PieceBodySource::Produce(word16 count) {
    std::size_t produced = 0;
    // A line is at most the reader's bound plus its line feed, so the total stays below 65536.
    while (!bodyEnded && produced < count && produced + LineReader::DEFAULT_MAX_LINE + 1 < 65536) {
        const BodyEvent event = scanner.Next(RoomForFullLines(produced, count));
        switch (event.kind) {
            case BodyEventKind::FullLines:
                // gatheredSize grows by the bytes put out, while produced counts text characters
                // in both forms, so decoding does not change how much of the body a count covers.
                gatheredSize += (decoding ? FULL_LINE_DATA : FULL_LINE_WITH_LF) * event.lines;
                produced += FULL_LINE_WITH_LF * event.lines;
                if (checking) checking->bodyLines += event.lines;
                break;
            case BodyEventKind::BadLine:
                if (checking) throw PieceRejected();
                [[fallthrough]];  // unchecked, a line is passed on whatever it holds
            case BodyEventKind::Line:
                if (checking) ++checking->bodyLines;
                Gather(event.line);
                produced += event.line.size() + 1;
                break;
            default:
                bodyEnded = true;
                // Comes before EndBody, so a piece rejected here does not have the decoder's last
                // bytes sent on.
                if (checking) CheckEnd(event);
                EndBody();
        }
    }
    // Unchecked, the lines read before a read error still go out before the throw below.
    PassOn();
    if (reader.ReadError()) {
        if (checking) throw PieceRejected();
        throw ReadErr();
    }
    return static_cast<word16>(produced);
}

FullLineRoom PieceBodySource::RoomForFullLines(std::size_t produced, std::size_t count) {
    // From the first line through the line decoder on, its output must keep its place.
    if (lineDecoder) return {};
    const std::size_t lineOut = decoding ? FULL_LINE_DATA : FULL_LINE_WITH_LF;
    if (GATHER_SIZE - gatheredSize < lineOut) PassOn();
    // Rounded up: with L for FULL_LINE_WITH_LF, L + 1 characters still to go ask for (L + 1 + L -
    // 1) / L = 2 lines.
    const std::size_t wanted = (count - produced + FULL_LINE_WITH_LF - 1) / FULL_LINE_WITH_LF;  // the lines that reach count
    // The middle bound keeps produced within the word16 that Produce returns, the last one keeps
    // the lines inside gathered.
    const std::size_t lines = std::min({wanted, (65535 - produced) / FULL_LINE_WITH_LF, (GATHER_SIZE - gatheredSize) / lineOut});
    return {gathered.data() + gatheredSize, lines, decoding ? FullLineRoom::Form::Data : FullLineRoom::Form::Text};
}

void PieceBodySource::Gather(std::string_view line) {
    if (decoding) {
        // From here on no full line is decoded straight, so the line decoder's output keeps its place.
        if (!lineDecoder) {
            PassOn();
            lineDecoder = std::make_unique<Base64Decoder>();
        }
        lineDecoder->PutBytes(reinterpret_cast<const byte*>(line.data()), static_cast<word16>(line.size()));
        PassOnDecoded();
        return;
    }
    // A line and its line feed are never split between blocks; the longest line fits once gathered
    // is empty.
    if (GATHER_SIZE - gatheredSize < line.size() + 1) PassOn();
    std::memcpy(gathered.data() + gatheredSize, line.data(), line.size());
    gatheredSize += line.size();
    gathered[gatheredSize++] = '\n';
}

void PieceBodySource::EndBody() {
    if (!lineDecoder) return;
    lineDecoder->Finish();
    PassOnDecoded();
}

void PieceBodySource::PassOnDecoded() {
    // Bytes decoded straight must go first; gathered is then free to serve as the copy buffer, and
    // gatheredSize stays 0.
    PassOn();
    for (word16 n; (n = lineDecoder->TakeBytes(gathered.data(), static_cast<word16>(GATHER_SIZE))) != 0;)
        attachment->PutBytes(gathered.data(), n);
}

void PieceBodySource::CheckEnd(const BodyEvent& end) {
    // The End event does not tell what follows, so one more is asked for: text or a read error
    // after the end line rejects the piece too.
    if (end.kind != BodyEventKind::End || scanner.Next().kind != BodyEventKind::Finished || checking->bodyLines == 0)
        throw PieceRejected();
}

void PieceBodySource::PassOn() {
    if (gatheredSize != 0) attachment->PutBytes(gathered.data(), static_cast<word16>(gatheredSize));
    gatheredSize = 0;
}

word32 PieceBodySource::ProduceAll() {
    word32 total = 0;
    // Zero comes only once the body has ended, since even an empty line counts 1 for its line
    // feed.
    for (word16 n; (n = Produce(4096)) != 0;) total += n;
    return total;
}

}  // namespace parcelon
