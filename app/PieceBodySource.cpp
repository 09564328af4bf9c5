// PieceBodySource: the data lines of a piece file as a stream.
#include "app/PieceBodySource.h"

#include <algorithm>
#include <cstring>

#include "app/PieceDataCheck.h"
#include "codec/Base64Kernels.h"
#include "files/FileErrors.h"
#include "piece/PieceFormat.h"

namespace parcelon {

PieceBodySource::PieceBodySource(PieceText piece, BufferedTransformation* attachment, PieceCheck* checking,
                                 KernelChoice kernel, Output output)
    : Source(attachment),
      reader(std::move(piece)),
      checking(checking),
      kernel(kernel),
      decoding(output == Output::Data),
      gathered(GATHER_SIZE) {
    if (!reader.IsOpen()) {
        if (checking) throw PieceRejected();
        throw OpenErr();
    }
    std::string_view line;
    for (int i = 0; i < HEADER_LINES; ++i)
        if (!reader.Next(line)) bodyEnded = true;
    if (checking && bodyEnded) throw PieceRejected();
}

word16 PieceBodySource::Produce(word16 count) {
    std::size_t produced = 0;
    // A line is at most the reader's bound plus its line feed, so the total stays below 65536.
    while (!bodyEnded && produced < count && produced + LineReader::DEFAULT_MAX_LINE + 1 < 65536) {
        // Full lines need no check of their own once the kernel has found them whole and all
        // alphabet; a full line after a short one is left to CheckLine, which rejects it.
        if (!lastLineShort && !lineDecoder) {
            const std::size_t wanted = (count - produced + FULL_LINE_WITH_LF - 1) / FULL_LINE_WITH_LF;  // the lines that reach count
            produced += GatherFullLines(std::min(wanted, (65535 - produced) / FULL_LINE_WITH_LF));
            if (produced >= count) break;
        }
        std::string_view line;
        const bool lineRead = reader.Next(line);
        if (!lineRead || line == PIECE_END_LINE) {
            bodyEnded = true;
            if (checking) CheckEnd(lineRead);
            EndBody();
            break;
        }
        if (checking) CheckLine(line);
        Gather(line);
        produced += line.size() + 1;
    }
    PassOn();
    if (reader.ReadError()) {
        if (checking) throw PieceRejected();
        throw ReadErr();
    }
    return static_cast<word16>(produced);
}

std::size_t PieceBodySource::GatherFullLines(std::size_t lines) {
    const std::size_t lineOut = decoding ? FULL_LINE_DATA : FULL_LINE_WITH_LF;
    std::size_t taken = 0;
    while (taken < lines) {
        if (GATHER_SIZE - gatheredSize < lineOut) PassOn();
        const std::string_view unread = reader.Unread(FULL_LINE_WITH_CRLF);
        const auto* text = reinterpret_cast<const byte*>(unread.data());
        const std::size_t room = std::min((GATHER_SIZE - gatheredSize) / lineOut, lines - taken);
        std::size_t consumed = 0;
        // Either kernel takes only whole lines of BASE64_LINE_LENGTH alphabet characters.
        const std::size_t got =
            decoding ? DecodeBase64TextLines(text, unread.size(), room, gathered.data() + gatheredSize, consumed, kernel)
                     : GatherBase64Lines(text, unread.size(), room, gathered.data() + gatheredSize, consumed, kernel);
        if (got == 0) break;
        reader.SkipLines(consumed, got);
        gatheredSize += lineOut * got;
        taken += got;
    }
    if (checking) checking->bodyLines += taken;
    return FULL_LINE_WITH_LF * taken;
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
    PassOn();
    for (word16 n; (n = lineDecoder->TakeBytes(gathered.data(), static_cast<word16>(GATHER_SIZE))) != 0;)
        attachment->PutBytes(gathered.data(), n);
}

// Only the last data line may be shorter than a full one or carry padding.
void PieceBodySource::CheckLine(std::string_view line) {
    if (reader.LastTooLong() || !IsWellFormedDataLine(line) || lastLineShort) throw PieceRejected();
    lastLineShort = line.size() != BASE64_LINE_LENGTH || line.back() == '=';
    ++checking->bodyLines;
}

// The body must end in the end line, with nothing after it, and hold at least one data line.
void PieceBodySource::CheckEnd(bool endLineSeen) {
    std::string_view line;
    if (!endLineSeen || reader.Next(line) || reader.ReadError() || checking->bodyLines == 0) throw PieceRejected();
}

void PieceBodySource::PassOn() {
    if (gatheredSize != 0) attachment->PutBytes(gathered.data(), static_cast<word16>(gatheredSize));
    gatheredSize = 0;
}

word32 PieceBodySource::ProduceAll() {
    word32 total = 0;
    for (word16 n; (n = Produce(4096)) != 0;) total += n;
    return total;
}

}  // namespace parcelon
