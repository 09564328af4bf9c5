// PieceBodySource: the data lines of a piece file as a stream.
#include "app/PieceBodySource.h"

#include "app/PieceFile.h"
#include "files/FileErrors.h"

namespace parcelon {

namespace {
constexpr int HEADER_LINES = 4;
}

PieceBodySource::PieceBodySource(const std::string& pieceFile, BufferedTransformation* attachment)
    : Source(attachment), reader(pieceFile) {
    if (!reader.IsOpen()) throw OpenErr();
    for (int i = 0; i < HEADER_LINES; ++i)
        if (!reader.Next(line)) bodyEnded = true;
}

word16 PieceBodySource::Produce(word16 count) {
    std::size_t produced = 0;
    // A line is at most the reader's bound plus its line feed, so the total stays below 65536.
    while (!bodyEnded && produced < count && produced + LineReader::DEFAULT_MAX_LINE + 1 < 65536) {
        if (!reader.Next(line) || line == PIECE_END_LINE) {
            bodyEnded = true;
            break;
        }
        gathered += line;
        gathered += '\n';
        produced += line.size() + 1;
        if (gathered.size() >= GATHER_SIZE) PassOn();
    }
    PassOn();
    if (reader.ReadError()) throw ReadErr();
    return static_cast<word16>(produced);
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
