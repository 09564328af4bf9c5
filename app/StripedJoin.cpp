// SPDX-License-Identifier: MIT
// JoinInStripes: the layout of canonical pieces, the work of one stripe, and the rounds of stripes.
#include "app/StripedJoin.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "app/BackgroundOutput.h"
#include "app/ParallelProduce.h"
#include "parcelon/codec/Base64Decoder.h"
#include "parcelon/codec/CRC32.h"
#include "parcelon/codec/CRC32Combine.h"
#include "parcelon/files/ReadAt.h"
#include "parcelon/kernels/KernelTable.h"
#include "parcelon/piece/PieceChecksum.h"
#include "parcelon/piece/PieceDataCheck.h"
#include "parcelon/piece/PieceFormat.h"
#include "parcelon/piece/PieceHeader.h"
#include "parcelon/piece/PieceLayout.h"
#include "parcelon/share/FieldMatrix.h"
#include "parcelon/share/ShareJoin.h"
#include "parcelon/share/SymbolDecoder.h"
#include "parcelon/share/Workers.h"

namespace parcelon {
namespace {

constexpr std::size_t ROWS_PER_LINE = FULL_LINE_DATA / 2;  // a row is one word of every piece
// The words of all pieces in one stripe, about: a worker's columns, pairs and results stay near its
// core's cache. But at least 8 lines, so that hundreds of pieces still give the product whole
// blocks of vectors to work on, and the reads are not all system calls (at 666/999 pieces, 15
// workers: 4 lines 0.135 s, 8 lines 0.118 s).
constexpr std::size_t STRIPE_WORDS = std::size_t{1} << 16;
constexpr std::size_t MIN_STRIPE_LINES = 8;
// Stripes handed out by one run of the pool: a pool's run takes at most 65535 parts.
constexpr std::uint64_t STRIPES_PER_RUN = 4096;

// Where the lines of pieces of one data length lie, and how they are cut into stripes.
struct Layout {
    std::uint64_t dataLength = 0;
    std::uint64_t lines = 0;          // data lines; the last may be short
    std::size_t lastLineLength = 0;   // its characters
    std::uint64_t stripeLines = 0;
    std::uint64_t stripes = 0;

    // The data bytes [first, last) of stripe k: 54 a full line.
    std::uint64_t FirstByte(std::uint64_t k) const { return FULL_LINE_DATA * k * stripeLines; }
    std::uint64_t EndByte(std::uint64_t k) const { return std::min(dataLength, FirstByte(k + 1)); }
    std::uint64_t FirstLine(std::uint64_t k) const { return k * stripeLines; }
    std::uint64_t EndLine(std::uint64_t k) const { return std::min(lines, (k + 1) * stripeLines); }
};

std::string HeaderText(const PieceHeader& header) {
    std::string text;
    for (const std::string& line : CanonicalHeaderLines(header)) text.append(line).append(CRLF);
    return text;
}


Layout LayoutOf(std::uint64_t dataLength, std::size_t pieces) {
    Layout layout;
    layout.dataLength = dataLength;
    const std::uint64_t characters = Base64Characters(dataLength);
    layout.lines = (characters + BASE64_LINE_LENGTH - 1) / BASE64_LINE_LENGTH;
    layout.lastLineLength = static_cast<std::size_t>(characters - BASE64_LINE_LENGTH * (layout.lines - 1));
    const std::uint64_t rows = std::max<std::uint64_t>(STRIPE_WORDS / pieces, 1);
    layout.stripeLines = std::max<std::uint64_t>(MIN_STRIPE_LINES, rows / ROWS_PER_LINE);
    layout.stripes = (layout.lines + layout.stripeLines - 1) / layout.stripeLines;
    return layout;
}

// What one piece gives a stripe: its words become a column of the stripe's rows.
struct PieceInStripe {
    const PieceCheck& piece;
    std::uint64_t bodyOffset;  // of its first data line
};

// The scratch of the stripe a worker rebuilds, reused stripe after stripe.
struct StripeScratch {
    std::vector<byte> text;
    std::vector<byte> data;
    std::vector<word16> columns;
    FieldMatrix::Workspace product;
};

// The scratch of the stripes in hand: as many as the workers, whichever stripe each takes.
class ScratchPool {
public:
    std::unique_ptr<StripeScratch> Take() {
        const std::lock_guard<std::mutex> hold(lock);
        if (free.empty()) return std::make_unique<StripeScratch>();
        std::unique_ptr<StripeScratch> scratch = std::move(free.back());
        free.pop_back();
        return scratch;
    }
    void Give(std::unique_ptr<StripeScratch> scratch) {
        const std::lock_guard<std::mutex> hold(lock);
        free.push_back(std::move(scratch));
    }

private:
    std::mutex lock;
    std::vector<std::unique_ptr<StripeScratch>> free;
};

// Puts the words' bytes, in calls of whole words.
void PutWords(BufferedTransformation& to, const std::vector<word16>& words) {
    const byte* const bytes = reinterpret_cast<const byte*>(words.data());
    const std::size_t length = 2 * words.size();
    for (std::size_t at = 0; at < length; at += 65534)
        to.PutBytes(bytes + at, static_cast<word16>(std::min<std::size_t>(65534, length - at)));
}

// Passes the stripes' symbols on in stripe order, whichever worker finishes which stripe first: a
// worker leaves its stripe's symbols and goes on with another, and the one that leaves the stripe
// whose turn it is passes it on, with every stripe after it that is waiting. It holds the symbols
// of at most `ahead` stripes past the turn: a worker waits before it starts a stripe further ahead.
// After a failure nothing more is passed on and no one waits. Owns the symbols' blocks; the output
// is borrowed, and taken by one worker at a time, under the lock's order.
class StripesInOrder {
public:
    StripesInOrder(BufferedTransformation& output, std::uint64_t ahead) : output(output), ahead(ahead) {}

    // Room for stripe k's symbols, once k is close enough to the turn; null after a failure.
    std::unique_ptr<std::vector<word16>> Room(std::uint64_t k) {
        std::unique_lock<std::mutex> hold(lock);
        moved.wait(hold, [&] { return failed || k < next + ahead; });
        if (failed) return nullptr;
        if (spare.empty()) return std::make_unique<std::vector<word16>>();
        std::unique_ptr<std::vector<word16>> room = std::move(spare.back());
        spare.pop_back();
        return room;
    }

    // Leaves stripe k's symbols, and passes on the stripes whose turn has come, unless another
    // worker does so already. Throws what the output throws.
    void Leave(std::uint64_t k, std::unique_ptr<std::vector<word16>> symbols) {
        std::unique_lock<std::mutex> hold(lock);
        waiting.emplace(k, std::move(symbols));
        if (passing) return;
        passing = true;
        // The turn is checked and given up under one hold of the lock, so a stripe left meanwhile is
        // never stranded.
        while (!failed && !waiting.empty() && waiting.begin()->first == next) {
            std::unique_ptr<std::vector<word16>> turn = std::move(waiting.begin()->second);
            waiting.erase(waiting.begin());
            hold.unlock();
            try {
                PutWords(output, *turn);
            } catch (...) {
                hold.lock();
                passing = false;
                failed = true;
                moved.notify_all();
                throw;
            }
            hold.lock();
            ++next;
            spare.push_back(std::move(turn));
            moved.notify_all();
        }
        passing = false;
    }

    void Fail() {
        const std::lock_guard<std::mutex> hold(lock);
        failed = true;
        moved.notify_all();
    }

    std::uint64_t Passed() {
        const std::lock_guard<std::mutex> hold(lock);
        return next;
    }

private:
    BufferedTransformation& output;
    const std::uint64_t ahead;
    std::mutex lock;
    std::condition_variable moved;  // the turn moved on, or a failure came
    std::map<std::uint64_t, std::unique_ptr<std::vector<word16>>> waiting;
    std::vector<std::unique_ptr<std::vector<word16>>> spare;
    std::uint64_t next = 0;  // the stripe whose turn it is
    bool passing = false;    // a worker passes stripes on
    bool failed = false;
};

// The whole join: the pieces, their layout and positions, the inverse that every part applies with
// a workspace of its own, and each stripe's CRC-32 of each piece's data.
class Stripes {
public:
    Stripes(const std::vector<const PieceCheck*>& checks, Layout layout);

    // Reads, checks and multiplies stripe k into symbols (rows of Threshold() symbols). Throws PieceRejected.
    void Rebuild(std::uint64_t k, StripeScratch& scratch, std::vector<word16>& symbols);
    // Checks every piece's PIECECRC from its stripes' CRCs, pieces apart on the pool. Throws PieceRejected.
    void CheckChecksums(WorkerPool& pool) const;

    const Layout& Shape() const { return layout; }
    int Threshold() const { return static_cast<int>(pieces.size()); }

private:
    // The piece's lines of stripe k as bytes into scratch.data; returns their count.
    std::size_t DecodeLines(const PieceInStripe& piece, std::uint64_t k, StripeScratch& scratch) const;
    std::size_t DecodeLastLine(const byte* line, byte* out) const;
    void CheckStreamHeader(const PieceCheck& piece, const byte* data) const;

    std::vector<PieceInStripe> pieces;
    Layout layout;
    std::vector<word16> positions;
    std::unique_ptr<FieldMatrix> inverse;
    std::vector<word32> crcs;             // crcs[k * pieces + i]
};

Stripes::Stripes(const std::vector<const PieceCheck*>& checks, Layout layout)
    : layout(layout), crcs(layout.stripes * checks.size()) {
    for (const PieceCheck* check : checks) {
        pieces.push_back({*check, PieceLayout(check->header.Fields(), 0).DataStart()});
        positions.push_back(static_cast<word16>(check->header.pieceNo));
    }
    inverse = InverseVandermonde(positions.data(), Threshold(), Threshold(), DefaultKernel());
}

std::size_t Stripes::DecodeLastLine(const byte* line, byte* out) const {
    const std::string_view text(reinterpret_cast<const char*>(line), layout.lastLineLength);
    if (!IsWellFormedDataLine(text)) throw PieceRejected();
    Base64Decoder decoder;
    decoder.PutBytes(line, static_cast<word16>(layout.lastLineLength));
    decoder.Finish();
    return decoder.TakeBytes(out, static_cast<word16>(FULL_LINE_DATA));
}

std::size_t Stripes::DecodeLines(const PieceInStripe& in, std::uint64_t k, StripeScratch& scratch) const {
    const std::uint64_t firstLine = layout.FirstLine(k), endLine = layout.EndLine(k);
    const bool last = endLine == layout.lines;
    const std::size_t fullLines = static_cast<std::size_t>(endLine - firstLine) - (last ? 1 : 0);
    std::size_t length = FULL_LINE_WITH_CRLF * fullLines;
    if (last) length += layout.lastLineLength + CRLF.size() + PIECE_END_LINE.size() + CRLF.size();
    scratch.text.resize(length + 1);  // one byte more shows text after the end line
    scratch.data.resize(FULL_LINE_DATA * (fullLines + 1));
    const ReadAtResult read = ReadFullyAt(in.piece.text.file->Descriptor(), scratch.text.data(), length + 1,
                                          in.bodyOffset + FULL_LINE_WITH_CRLF * firstLine);
    if (read.failed || read.bytes != (last ? length : length + 1)) throw PieceRejected();

    const byte* const text = scratch.text.data();
    std::size_t consumed = 0;
    const KernelTable& table = Kernels(DefaultKernel());
    // Lines ended by LF alone would be consumed in fewer bytes: every line here ends in CR LF.
    if (table.decodeBase64TextLines(text, FULL_LINE_WITH_CRLF * fullLines, fullLines, scratch.data.data(), consumed) != fullLines ||
        consumed != FULL_LINE_WITH_CRLF * fullLines)
        throw PieceRejected();
    std::size_t decoded = FULL_LINE_DATA * fullLines;
    if (!last) return decoded;
    const byte* line = text + consumed;
    const std::string_view rest(reinterpret_cast<const char*>(line + layout.lastLineLength), length - consumed - layout.lastLineLength);
    if (rest != std::string(CRLF) + std::string(PIECE_END_LINE) + std::string(CRLF)) throw PieceRejected();
    decoded += DecodeLastLine(line, scratch.data.data() + decoded);
    return decoded;
}

void Stripes::CheckStreamHeader(const PieceCheck& piece, const byte* data) const {
    const int threshold = data[0] << 8 | data[1], position = data[2] << 8 | data[3];
    if (threshold != piece.header.needed || position != piece.header.pieceNo) throw PieceRejected();
}

void Stripes::Rebuild(std::uint64_t k, StripeScratch& scratch, std::vector<word16>& symbols) {
    const std::size_t n = pieces.size();
    const std::uint64_t firstByte = layout.FirstByte(k), endByte = layout.EndByte(k);
    const std::size_t skip = k == 0 ? STREAM_HEADER_SIZE : 0;  // the stream header opens stripe 0
    const auto rows = static_cast<std::size_t>((endByte - firstByte - skip) / 2);
    scratch.columns.resize(rows * n);
    symbols.resize(rows * n);
    const KernelTable& table = Kernels(DefaultKernel());
    bool outside = false;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t decoded = DecodeLines(pieces[i], k, scratch);
        if (decoded != endByte - firstByte) throw PieceRejected();
        const byte* const data = scratch.data.data();
        crcs[k * n + i] = table.crc32Register(0xFFFFFFFF, data, decoded) ^ 0xFFFFFFFF;  // the register's final XOR
        if (k == 0) CheckStreamHeader(pieces[i].piece, data);
        outside |= table.wordsFromHighFirst(data + skip, rows, scratch.columns.data() + i * rows);
    }
    const int m = Threshold();
    inverse->Apply(scratch.columns.data(), {1, rows}, rows, symbols.data(), {n, 1}, scratch.product);
    if (outside) RebuildRowsOutsideTheField(positions.data(), m, m, rows, scratch.columns.data(), symbols.data());
}

void Stripes::CheckChecksums(WorkerPool& pool) const {
    const std::size_t n = pieces.size();
    const auto check = [&](std::size_t i) {
        word32 crc = crcs[i];
        for (std::uint64_t k = 1; k < layout.stripes; ++k)
            crc = CRC32Combine(crc, crcs[k * n + i], layout.EndByte(k) - layout.FirstByte(k));  // crc(A || B) from crc(A), crc(B), |B|
        const PieceHeader& header = pieces[i].piece.header;
        if (PieceChecksum::FromDataChecksum(header.fileDigest, header.needed, crc, layout.dataLength) != header.pieceDigest)
            throw PieceRejected();
    };
    // A combination is some dozens of multiplications: at 140 pieces of 294 stripes, 10 ms on one thread.
    const int parts = static_cast<int>(std::min<std::size_t>(n, static_cast<std::size_t>(pool.Size())));
    pool.Run(parts, [&](int part) {
        for (std::size_t i = n * static_cast<std::size_t>(part) / static_cast<std::size_t>(parts);
             i < n * static_cast<std::size_t>(part + 1) / static_cast<std::size_t>(parts); ++i)
            check(i);
    });
}

// The header lines must be those parcelon writes for the header read. Throws PieceRejected.
void CheckHeaderLines(const PieceCheck& piece) {
    const std::string expected = HeaderText(piece.header);
    std::string header(expected.size(), '\0');
    const ReadAtResult read = ReadFullyAt(piece.text.file->Descriptor(), header.data(), header.size(), 0);
    if (read.failed || header != expected) throw PieceRejected();
}

// The piece's data length, which its size tells but for the padding of the last line: from that
// line. Throws PieceRejected when it is no data line.
std::uint64_t DataLengthOfLastLine(const PieceCheck& piece) {
    const Layout shape = LayoutOf(PieceLayout::DataLengthOfSize(piece.header.Fields(), TextLength(piece.text)), 1);
    std::string line(shape.lastLineLength, '\0');
    const std::uint64_t at = PieceLayout(piece.header.Fields(), 0).DataStart() + FULL_LINE_WITH_CRLF * (shape.lines - 1);
    const ReadAtResult read = ReadFullyAt(piece.text.file->Descriptor(), line.data(), line.size(), at);
    if (read.failed || read.bytes != line.size() || !IsWellFormedDataLine(line)) throw PieceRejected();
    const std::size_t padding = static_cast<std::size_t>(std::count(line.begin(), line.end(), '='));
    return FULL_LINE_DATA * (shape.lines - 1) + line.size() / 4 * 3 - padding;
}

// The pool for the stripes: the symbols' decoding and the file's writes have a thread each beside
// it, so it leaves them two of the workers (at 140 of 210 pieces, 15 workers: 0.084 s with a pool
// of 15, 0.074 s with 13), but has two at least.
int StripeWorkers(std::uint64_t stripes) {
    const int others = 2;
    return static_cast<int>(std::clamp<std::uint64_t>(stripes, 2, static_cast<std::uint64_t>(std::max(2, WorkerCount() - others))));
}

// Decodes symbols handed over as the bytes of 16-bit words in this machine's order (a word may
// be cut between two calls) into the attachment, which becomes owned by this filter.
class SymbolDecoding : public Filter {
public:
    explicit SymbolDecoding(BufferedTransformation* attachment) : Filter(attachment) {}

    void PutByte(byte b) override { PutBytes(&b, 1); }
    void PutBytes(const byte* data, word16 length) override {
        while (length != 0) {
            const std::size_t room = sizeof words - filled;
            const std::size_t n = std::min<std::size_t>(room, length);
            std::memcpy(reinterpret_cast<byte*>(words) + filled, data, n);
            filled += n;
            data += n;
            length = static_cast<word16>(length - n);
            DecodeWholeWords();
        }
    }
    bool Complete() const { return decoder.Complete(); }

private:
    void DecodeWholeWords() {
        const std::size_t whole = filled / 2;
        decoder.Put(words, whole, *attachment, DefaultKernel());
        if (filled % 2 != 0) reinterpret_cast<byte*>(words)[0] = reinterpret_cast<byte*>(words)[filled - 1];
        filled %= 2;
    }

    word16 words[2048];
    std::size_t filled = 0;  // bytes of words
    SymbolDecoder decoder;
};


}  // namespace

bool CanJoinInStripes(const std::vector<const PieceCheck*>& pieces, std::uint64_t dataLength) {
    const int n = static_cast<int>(pieces.size());
    if (WorkerCount() < 2 || n < MIN_STRIPED_PIECES || !FieldMatrix::Fits(n, n)) return false;
    std::uint64_t characters = 0, text = 0;
    for (const PieceCheck* piece : pieces) {
        if (!piece->text.file || piece->text.offset != 0 || piece->text.length != PieceText::TO_THE_END) return false;
        const std::uint64_t size = TextLength(piece->text);
        // A size tells the characters of the data, not the padding of the last group.
        const std::uint64_t length = PieceLayout::DataLengthOfSize(piece->header.Fields(), size);
        if (PieceLayout(piece->header.Fields(), length).Size() != size) return false;
        if (dataLength != 0 && PieceLayout(piece->header.Fields(), dataLength).Size() != size) return false;
        if (characters != 0 && Base64Characters(length) != characters) return false;
        characters = Base64Characters(length);
        text += size;
    }
    return text >= SourceRounds::MIN_PARALLEL_TEXT;
}

StripedJoinResult JoinInStripes(const std::vector<const PieceCheck*>& pieces, BufferedTransformation* output) {
    auto* decoding = new SymbolDecoding(output);
    // The symbols of a round are decoded into the output on a thread of their own while the pool
    // rebuilds the next round.
    BackgroundOutput decoded(decoding);
    for (const PieceCheck* piece : pieces) CheckHeaderLines(*piece);
    const std::uint64_t dataLength = DataLengthOfLastLine(*pieces.front());
    // The data must hold their stream header and whole 16-bit words, as the streaming check asks.
    if (dataLength < STREAM_HEADER_SIZE + 2 || dataLength % 2 != 0) throw PieceRejected();
    Stripes stripes(pieces, LayoutOf(dataLength, pieces.size()));
    const Layout& layout = stripes.Shape();

    WorkerPool pool(StripeWorkers(layout.stripes));
    ScratchPool scratch;
    StripesInOrder inOrder(decoded, 2 * static_cast<std::uint64_t>(pool.Size()));
    // Parts are handed out in stripe order, so the stripe whose turn comes next is always in hand.
    for (std::uint64_t first = 0; first < layout.stripes; first += STRIPES_PER_RUN) {
        const auto parts = static_cast<int>(std::min<std::uint64_t>(STRIPES_PER_RUN, layout.stripes - first));
        pool.Run(parts, [&](int part) {
            const std::uint64_t k = first + static_cast<std::uint64_t>(part);
            std::unique_ptr<std::vector<word16>> symbols = inOrder.Room(k);
            if (!symbols) return;  // another stripe failed
            std::unique_ptr<StripeScratch> mine = scratch.Take();
            try {
                stripes.Rebuild(k, *mine, *symbols);
                scratch.Give(std::move(mine));
                inOrder.Leave(k, std::move(symbols));
            } catch (...) {
                inOrder.Fail();
                if (mine) scratch.Give(std::move(mine));
                throw;
            }
        });
    }
    Check(inOrder.Passed() == layout.stripes, "every stripe passed on", "PARCELON", __LINE__);
    stripes.CheckChecksums(pool);
    decoded.Finish();
    return {decoding->Complete(), dataLength, layout.lines};
}

}  // namespace parcelon
