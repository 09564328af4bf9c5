// PieceBodySource: the data lines of a piece file as a stream.
#include "app/PieceBodySource.h"

#include "app/PieceDataCheck.h"
#include "app/PieceFile.h"
#include "files/FileErrors.h"

namespace parcelon {

namespace {
constexpr int HEADER_LINES = 4;
}

PieceBodySource::PieceBodySource(const std::string& pieceFile, BufferedTransformation* attachment, PieceCheck* checking)
    : Source(attachment), reader(pieceFile), checking(checking) {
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
        std::string_view line;
        const bool lineRead = reader.Next(line);
        if (!lineRead || line == PIECE_END_LINE) {
            bodyEnded = true;
            if (checking) CheckEnd(lineRead);
            break;
        }
        if (checking) CheckLine(line);
        gathered += line;
        gathered += '\n';
        produced += line.size() + 1;
        if (gathered.size() >= GATHER_SIZE) PassOn();
    }
    PassOn();
    if (reader.ReadError()) {
        if (checking) throw PieceRejected();
        throw ReadErr();
    }
    return static_cast<word16>(produced);
}

// Only the last data line may be shorter than 72 characters or carry padding.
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
    if (!gathered.empty()) attachment->PutBytes(reinterpret_cast<const byte*>(gathered.data()), static_cast<word16>(gathered.size()));
    gathered.clear();
}

word32 PieceBodySource::ProduceAll() {
    word32 total = 0;
    for (word16 n; (n = Produce(4096)) != 0;) total += n;
    return total;
}

}  // namespace parcelon
