// SPDX-License-Identifier: MIT
// StripedJoin: the stripes of canonical pieces, the work of one stripe, and the rounds of stripes.
#include "parcelon/piece/StripedJoin.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>
#include <span>
#include <stdexcept>

#include "parcelon/codec/CRC32Combine.h"
#include "parcelon/kernels/KernelTable.h"
#include "parcelon/piece/CanonicalPieceReader.h"
#include "parcelon/piece/PieceChecksum.h"
#include "parcelon/piece/PieceDataCheck.h"
#include "parcelon/piece/PieceFormat.h"
#include "parcelon/piece/PieceGroups.h"
#include "parcelon/piece/PieceHeader.h"
#include "parcelon/piece/PieceLayout.h"
#include "parcelon/share/FieldMatrix.h"
#include "parcelon/share/ShareJoin.h"

namespace parcelon {
namespace {

constexpr std::size_t ROWS_PER_LINE = FULL_LINE_DATA / 2;  // a row is one word of every piece
// The words of all pieces in one stripe, about: a worker's columns, pairs and results stay near its
// core's cache. But at least 16 lines, so that hundreds of pieces still give the product whole
// blocks of vectors to work on, and the reads are not all system calls: one read a piece a stripe
// (at 666/999 pieces, 15 workers: 4 lines 0.135 s, 8 lines 0.118 s; 6 cores of a loaded machine,
// medians of 9: 8 lines 0.305 s, 16 lines 0.246 s, 32 lines 0.206 s).
constexpr std::size_t STRIPE_WORDS = std::size_t{1} << 16;
constexpr std::size_t MIN_STRIPE_LINES = 16;
// The words of the stripes in hand at once, about: a stripe's slot holds some 8 bytes a word (its
// text, data, columns, pairs and symbols), so that the slots take some 32 MiB at the most, however
// many the workers (at 666 pieces and 16 lines, 14 slots), and two a worker where that fits.
constexpr std::uint64_t RING_WORDS = std::uint64_t{1} << 22;
// Stripes handed out by one run of the pool: a pool's run takes at most 65535 parts.
constexpr std::uint64_t STRIPES_PER_RUN = 4096;

// How the lines of pieces of one data length are cut into stripes.
struct StripeCut {
    std::uint64_t dataLength = 0;
    std::uint64_t lines = 0;  // data lines; the last may be short
    std::uint64_t stripeLines = 0;
    std::uint64_t stripes = 0;

    StripeCut(const PieceLayout& layout, std::size_t pieces) : dataLength(layout.DataLength()), lines(layout.DataLines()) {
        const std::uint64_t rows = std::max<std::uint64_t>(STRIPE_WORDS / pieces, 1);
        stripeLines = std::max<std::uint64_t>(MIN_STRIPE_LINES, rows / ROWS_PER_LINE);
        stripes = (lines + stripeLines - 1) / stripeLines;
    }

    // The data bytes [first, last) of stripe k: 54 a full line.
    std::uint64_t FirstByte(std::uint64_t k) const { return FULL_LINE_DATA * k * stripeLines; }
    std::uint64_t EndByte(std::uint64_t k) const { return std::min(dataLength, FirstByte(k + 1)); }
    std::uint64_t FirstLine(std::uint64_t k) const { return k * stripeLines; }
    std::uint64_t StripeWords(std::size_t pieces) const { return stripeLines * ROWS_PER_LINE * pieces; }
    std::uint64_t EndLine(std::uint64_t k) const { return std::min(lines, (k + 1) * stripeLines); }
};

// The scratch of the stripe a worker rebuilds, reused stripe after stripe.
struct StripeScratch {
    std::vector<byte> text;
    std::vector<byte> data;
    std::vector<word16> columns;
    FieldMatrix::Workspace product;
};

// Puts the words' bytes, in calls of whole words.
void PutWords(BufferedTransformation& to, const std::vector<word16>& words) {
    const byte* const bytes = reinterpret_cast<const byte*>(words.data());
    const std::size_t length = 2 * words.size();
    for (std::size_t at = 0; at < length; at += 65534)
        to.PutBytes(bytes + at, static_cast<word16>(std::min<std::size_t>(65534, length - at)));
}

// Passes the stripes' symbols on in stripe order, whichever thread finishes which stripe first: a
// ring of `ahead` slots, stripe k's symbols and scratch in slot k % ahead. A thread that has a
// stripe's symbols leaves them in its slot and goes on with another, and the one that finds the
// turn's slot filled passes it on, with every filled slot after it. A thread waits before it starts
// a stripe `ahead` or more past the turn, until the stripe before it in the slot is passed on.
// After a failure nothing more is passed on and no one waits. Owns the slots; the output is
// borrowed, and taken by one thread at a time.
class StripesInOrder {
public:
    struct Slot {
        std::vector<word16> symbols;
        StripeScratch scratch;
        std::atomic<bool> filled{false};
    };

    StripesInOrder(BufferedTransformation& output, std::uint64_t ahead) : output(output), ahead(ahead), slots(ahead) {}

    // Stripe k's slot, once k is close enough to the turn; null after a failure.
    Slot* Room(std::uint64_t k) {
        for (std::uint64_t now = turn.load(); !failed.load() && k >= now + ahead; now = turn.load()) turn.wait(now);
        return failed.load() ? nullptr : &slots[k % ahead];
    }

    // Leaves stripe k's symbols in its slot, and passes on the stripes whose turn has come, unless
    // another thread does so already. Throws what the output throws.
    void Leave(std::uint64_t k) {
        slots[k % ahead].filled.store(true);
        // Whoever passes looks at the turn's slot again once it has let go: a stripe left between its
        // last look and its letting go is never stranded.
        while (!passing.exchange(true)) {
            PassFilled();
            passing.store(false);
            if (failed.load() || !slots[turn.load() % ahead].filled.load()) return;
        }
    }

    void Fail() {
        failed.store(true);
        turn.store(FAILED_TURN);
        turn.notify_all();
    }

    std::uint64_t Passed() const { return turn.load(); }

private:
    // A turn past every stripe, which wakes every thread that waits.
    static constexpr std::uint64_t FAILED_TURN = std::uint64_t{1} << 62;

    void PassFilled() {
        for (std::uint64_t now = turn.load(); !failed.load() && slots[now % ahead].filled.load(); now = turn.load()) {
            Slot& slot = slots[now % ahead];
            try {
                PutWords(output, slot.symbols);
            } catch (...) {
                Fail();  // `passing` stays taken: nothing more is passed on
                throw;
            }
            slot.filled.store(false);
            turn.fetch_add(1);
            turn.notify_all();
        }
    }

    BufferedTransformation& output;
    const std::uint64_t ahead;
    std::vector<Slot> slots;
    std::atomic<std::uint64_t> turn{0};  // the stripe whose turn it is
    std::atomic<bool> passing{false};    // a thread passes stripes on
    std::atomic<bool> failed{false};
};

// The data length of the pieces, read from the first one's last data line, which its size tells but
// for the padding. Throws PieceRejected when it is no data line, or no piece stream's.
std::uint64_t DataLengthOf(const PieceCheck& piece) {
    const PieceHeaderFields fields = piece.header.Fields();
    const PieceLayout bySize(fields, PieceLayout::DataLengthOfSize(fields, TextLength(piece.text)));
    const std::optional<std::uint64_t> length = CanonicalPieceReader(piece.text.file->Descriptor(), piece.header, bySize).DataLengthOfLastLine();
    // The data must hold their stream header and whole 16-bit words, as the streaming check asks.
    if (!length || !IsPieceStreamLength(*length)) throw PieceRejected();
    return *length;
}

// The header lines must be those parcelon writes for the header read. Throws PieceRejected.
void CheckHeaderLines(const PieceCheck& piece) {
    const PieceLayout layout(piece.header.Fields(), 0);
    if (!CanonicalPieceReader(piece.text.file->Descriptor(), piece.header, layout).HeaderIsCanonical()) throw PieceRejected();
}

}  // namespace

// The whole join: the pieces' readers and positions, the inverse that every part applies with a
// workspace of its own, and each stripe's CRC-32 of each piece's data.
class StripedJoin::Engine {
public:
    Engine(const std::vector<const PieceCheck*>& checks, std::uint64_t dataLength, WorkerPool* pool);

    // Reads, checks and multiplies stripe k into symbols (rows of Threshold() symbols). Throws PieceRejected.
    void Rebuild(std::uint64_t k, StripeScratch& scratch, std::vector<word16>& symbols);
    // Checks every piece's PIECECRC from its stripes' CRCs, pieces apart on the pool. Throws PieceRejected.
    void CheckChecksums(WorkerPool& pool) const;

    const StripeCut& Shape() const { return layout; }
    int Threshold() const { return static_cast<int>(pieces.size()); }

private:
    std::vector<CanonicalPieceReader> pieces;
    StripeCut layout;
    std::vector<word16> positions;
    std::unique_ptr<FieldMatrix> inverse;
    std::vector<word32> crcs;  // crcs[k * pieces + i]
};

StripedJoin::Engine::Engine(const std::vector<const PieceCheck*>& checks, std::uint64_t dataLength, WorkerPool* pool)
    : layout(PieceLayout(checks.front()->header.Fields(), dataLength), checks.size()), crcs(layout.stripes * checks.size()) {
    for (const PieceCheck* check : checks) {
        pieces.emplace_back(check->text.file->Descriptor(), check->header, PieceLayout(check->header.Fields(), dataLength));
        positions.push_back(static_cast<word16>(check->header.pieceNo));
    }
    inverse = InverseVandermonde(positions.data(), Threshold(), Threshold(), DefaultKernel(), pool);
}

void StripedJoin::Engine::Rebuild(std::uint64_t k, StripeScratch& scratch, std::vector<word16>& symbols) {
    const std::size_t n = pieces.size();
    const std::uint64_t firstByte = layout.FirstByte(k), endByte = layout.EndByte(k);
    const std::size_t skip = k == 0 ? STREAM_HEADER_SIZE : 0;  // the stream header opens stripe 0
    const auto rows = static_cast<std::size_t>((endByte - firstByte - skip) / 2);
    scratch.columns.resize(rows * n);
    symbols.resize(rows * n);
    const KernelTable& table = Kernels(DefaultKernel());
    bool outside = false;
    for (std::size_t i = 0; i < n; ++i) {
        const std::optional<std::size_t> decoded = pieces[i].DecodeLines(layout.FirstLine(k), layout.EndLine(k), scratch.text, scratch.data);
        if (decoded != endByte - firstByte) throw PieceRejected();
        const byte* const data = scratch.data.data();
        crcs[k * n + i] = table.crc32Register(0xFFFFFFFF, data, *decoded) ^ 0xFFFFFFFF;  // the register's final XOR
        if (k == 0 && !StreamHeader::Read(std::span<const byte, STREAM_HEADER_SIZE>(data, STREAM_HEADER_SIZE)).Fits(pieces[i].Header()))
            throw PieceRejected();
        outside |= table.wordsFromHighFirst(data + skip, rows, scratch.columns.data() + i * rows);
    }
    const int m = Threshold();
    inverse->Apply(scratch.columns.data(), {1, rows}, rows, symbols.data(), {n, 1}, scratch.product);
    if (outside) RebuildRowsOutsideTheField(positions.data(), m, m, rows, scratch.columns.data(), symbols.data());
}

void StripedJoin::Engine::CheckChecksums(WorkerPool& pool) const {
    const std::size_t n = pieces.size();
    // Every stripe but the last has the length of the first.
    const CRC32Shift pastStripe(layout.EndByte(0) - layout.FirstByte(0));
    const auto check = [&](std::size_t i) {
        word32 crc = crcs[i];
        for (std::uint64_t k = 1; k < layout.stripes; ++k) {
            const word32 stripe = crcs[k * n + i];
            // crc(A || B) from crc(A), crc(B), |B|
            crc = k + 1 < layout.stripes ? pastStripe.Combine(crc, stripe) : CRC32Combine(crc, stripe, layout.EndByte(k) - layout.FirstByte(k));
        }
        const PieceHeader& header = pieces[i].Header();
        if (PieceChecksum::FromDataChecksum(header.fileDigest, header.needed, crc, layout.dataLength) != header.pieceDigest)
            throw PieceRejected();
    };
    // A combination is one multiplication of 32 steps (the last stripe's a few): at 140 pieces of
    // 522 stripes, 11 ms on one thread while each combination still worked its shift out anew.
    const int parts = static_cast<int>(std::min<std::size_t>(n, static_cast<std::size_t>(pool.Size())));
    pool.Run(parts, [&](int part) {
        for (std::size_t i = n * static_cast<std::size_t>(part) / static_cast<std::size_t>(parts);
             i < n * static_cast<std::size_t>(part + 1) / static_cast<std::size_t>(parts); ++i)
            check(i);
    });
}

bool StripedJoin::LaidOutAlike(const std::vector<const PieceCheck*>& pieces, std::uint64_t dataLength) {
    const int n = static_cast<int>(pieces.size());
    if (n < MIN_PIECES || !FieldMatrix::Fits(n, n)) return false;
    std::uint64_t characters = 0;
    for (const PieceCheck* piece : pieces) {
        if (!piece->text.file || piece->text.offset != 0 || piece->text.length != PieceText::TO_THE_END) return false;
        const std::uint64_t size = TextLength(piece->text);
        const PieceHeaderFields fields = piece->header.Fields();
        // A size tells the characters of the data, not the padding of the last group.
        const std::uint64_t length = PieceLayout::DataLengthOfSize(fields, size);
        if (PieceLayout(fields, length).Size() != size) return false;
        if (dataLength != 0 && PieceLayout(fields, dataLength).Size() != size) return false;
        if (characters != 0 && Base64Characters(length) != characters) return false;
        characters = Base64Characters(length);
    }
    return true;
}

// The headers say which file a piece belongs to, which its stream cannot: pieces of one file share
// FILENAME, FILECRC, NEEDED and TOTAL, and have different numbers.
void StripedJoin::RefuseOtherFiles(const std::vector<const PieceCheck*>& pieces) {
    const PieceHeader& first = pieces.front()->header;
    std::vector<int> numbers;
    for (const PieceCheck* piece : pieces) {
        if (!SameFile(piece->header, first))
            throw JoinError("StripedJoin: " + piece->path + " is a piece of another file than " + pieces.front()->path +
                            " (FILENAME, FILECRC, NEEDED or TOTAL differ)");
        numbers.push_back(piece->header.pieceNo);
    }
    std::sort(numbers.begin(), numbers.end());
    if (std::adjacent_find(numbers.begin(), numbers.end()) != numbers.end())
        throw JoinError("StripedJoin: two of the pieces are piece " + std::to_string(*std::adjacent_find(numbers.begin(), numbers.end())));
    if (static_cast<int>(pieces.size()) != first.needed)
        throw JoinError("StripedJoin: " + std::to_string(pieces.size()) + " pieces given, " + std::to_string(first.needed) +
                        " needed; give exactly that many");
}

StripedJoin::StripedJoin(const std::vector<const PieceCheck*>& pieces, WorkerPool* pool) {
    if (!LaidOutAlike(pieces, 0))
        throw std::invalid_argument("StripedJoin: the pieces are not whole files laid out alike as parcelon writes them "
                                    "(ask StripedJoin::LaidOutAlike first)");
    // Each check reads its own piece at offsets of its own.
    ForEachIndex(pool, pieces.size(), [&](std::size_t i) { CheckHeaderLines(*pieces[i]); });
    RefuseOtherFiles(pieces);
    engine = std::make_unique<Engine>(pieces, DataLengthOf(*pieces.front()), pool);
}

StripedJoin::~StripedJoin() = default;

std::uint64_t StripedJoin::DataLength() const { return engine->Shape().dataLength; }
std::uint64_t StripedJoin::Lines() const { return engine->Shape().lines; }
std::uint64_t StripedJoin::Stripes() const { return engine->Shape().stripes; }

void StripedJoin::Run(WorkerPool& pool, BufferedTransformation& symbols, int threads) {
    const StripeCut& layout = engine->Shape();
    const int workers = threads > 0 ? std::min(threads, pool.Size()) : pool.Size();
    // Two stripes in hand a worker, fewer where large stripes would take too much memory, but one
    // at least beside every worker's own.
    const auto most = static_cast<std::uint64_t>(workers);
    StripesInOrder inOrder(symbols, std::clamp<std::uint64_t>(RING_WORDS / layout.StripeWords(engine->Threshold()), most + 1, 2 * most));
    // Parts are handed out in stripe order, so the stripe whose turn comes next is always in hand.
    for (std::uint64_t first = 0; first < layout.stripes; first += STRIPES_PER_RUN) {
        const auto parts = static_cast<int>(std::min<std::uint64_t>(STRIPES_PER_RUN, layout.stripes - first));
        pool.Run(parts, [&](int part) {
            const std::uint64_t k = first + static_cast<std::uint64_t>(part);
            StripesInOrder::Slot* const slot = inOrder.Room(k);
            if (!slot) return;  // another stripe failed
            try {
                engine->Rebuild(k, slot->scratch, slot->symbols);
            } catch (...) {
                inOrder.Fail();
                throw;
            }
            inOrder.Leave(k);
        }, workers);
    }
    Check(inOrder.Passed() == layout.stripes, "every stripe passed on", "PARCELON", __LINE__);
    engine->CheckChecksums(pool);
}

void SymbolWordsDecoder::PutBytes(const byte* data, word16 length) {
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

void SymbolWordsDecoder::DecodeWholeWords() {
    const std::size_t whole = filled / 2;
    decoder.Put(words, whole, *attachment, DefaultKernel());
    if (filled % 2 != 0) reinterpret_cast<byte*>(words)[0] = reinterpret_cast<byte*>(words)[filled - 1];
    filled %= 2;
}

}  // namespace parcelon
