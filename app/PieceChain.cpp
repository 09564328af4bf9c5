// SPDX-License-Identifier: MIT
// PieceChain: a piece's text and checksum on the thread that feeds it; ChunkedPieceChains: the same
// text in chunks of whole lines on the pool, written in order, with the chunks' CRCs combined.
#include "app/PieceChain.h"

#include <algorithm>
#include <span>

#include "parcelon/codec/CRC32Combine.h"
#include "parcelon/codec/HexEncoder.h"
#include "parcelon/kernels/KernelTable.h"
#include "parcelon/piece/PieceFormat.h"
#include "parcelon/piece/PieceHeader.h"

namespace parcelon {
namespace {

// The end of a piece once its last text is with the sink: the end line, and FILECRC and PIECECRC
// into the blanks the header left, written with what the sink still holds.
void EndPiece(TransientFileSink& sink, std::int64_t checksumsOffset, const FileDigest& fileDigest,
              const PieceChecksum::DigestBytes& pieceDigest) {
    const std::string endLine = std::string(PIECE_END_LINE) + "\n";
    sink.PutBytes(reinterpret_cast<const byte*>(endLine.data()), static_cast<word16>(endLine.size()));
    const std::string fields = ChecksumFields(fileDigest.text, UpperHex(pieceDigest));
    sink.OverwriteAt(reinterpret_cast<const byte*>(fields.data()), static_cast<word16>(fields.size()), checksumsOffset);
    // On the thread that wrote the piece, so that the pieces go to the disk side by side while the
    // others are completed; they are flushed before they are named.
    sink.StartWriteBack();
}

// The CRC-32 register before any byte, and the value's final complement.
constexpr word32 CRC_START = 0xFFFFFFFF;

}  // namespace

PieceChain::PieceChain(TransientFileSink* sink, std::int64_t checksumsOffset, PieceDataChecksum& checksum,
                       const FileDigest& fileDigest, int needed)
    : sink(*sink),
      encoder(sink, Base64Encoder::Output::Blocks),
      checksumsOffset(checksumsOffset),
      checksum(checksum),
      fileDigest(fileDigest),
      needed(needed) {}

void PieceChain::PutBytes(const byte* data, word16 length) {
    checksum.Update(data, length);
    std::size_t left = length;
    // The line under way is gathered until it is whole, and then stored like the others.
    if (lineFill != 0 || left < LINE_DATA) {
        const std::size_t take = std::min(left, LINE_DATA - lineFill);
        std::copy_n(data, take, line.begin() + static_cast<std::ptrdiff_t>(lineFill));
        lineFill += take;
        data += take;
        left -= take;
        if (lineFill < LINE_DATA) return;
        StoreLines(line.data(), 1);
        lineFill = 0;
    }
    const std::size_t lines = left / LINE_DATA;
    StoreLines(data, lines);
    lineFill = left - lines * LINE_DATA;
    std::copy_n(data + lines * LINE_DATA, lineFill, line.begin());
}

void PieceChain::StoreLines(const byte* data, std::size_t lines) {
    constexpr std::size_t LINE_STORED = kernels::FULL_LINE_WITH_CRLF;
    const KernelTable& kernels = Kernels(DefaultKernel());
    while (lines != 0) {
        const std::span<byte> room = sink.FreeRoom(LINE_STORED);
        const std::size_t n = std::min(lines, room.size() / LINE_STORED);
        if (n == 0) {  // a buffer too small for a stored line: the encoder, at a line's start, takes them
            for (; lines != 0; --lines, data += LINE_DATA) encoder.PutBytes(data, static_cast<word16>(LINE_DATA));
            return;
        }
        kernels.encodeBase64StoredLines(data, n, room.data());
        sink.TakeStored(n * kernels::FULL_LINE_WITH_LF, n * LINE_STORED);  // a line put in is 72 characters and LF
        data += n * LINE_DATA;
        lines -= n;
    }
}

void PieceChain::Finish() {
    encoder.PutBytes(line.data(), static_cast<word16>(lineFill));
    encoder.EndInput();
    EndPiece(sink, checksumsOffset, fileDigest, checksum.PieceDigest(fileDigest.bytes, needed));
}

ChunkedPieceChains::ChunkedPieceChains(std::size_t pieces, WorkerPool* pool, KernelChoice kernel)
    : pool(pool), kernel(kernel), chains(pieces, nullptr) {}

ChunkedPieceChains::~ChunkedPieceChains() = default;  // the chains have gone, and the writers end

RoundWriter::RoundWriter(WorkerPool* pool) : work(pool, [this] { Serve(); }) {}

RoundWriter::~RoundWriter() {
    {
        const std::lock_guard<std::mutex> lock(mutex);
        closing = true;
    }
    handedOver.notify_one();
    work.Wait();
}

void RoundWriter::HandOver(ChunkedPieceChain* chain, std::size_t slot) {
    {
        const std::lock_guard<std::mutex> lock(mutex);
        rounds.emplace_back(chain, slot);
    }
    handedOver.notify_one();
}

void RoundWriter::Serve() {
    for (;;) {
        std::unique_lock<std::mutex> lock(mutex);
        handedOver.wait(lock, [this] { return closing || !rounds.empty(); });
        if (rounds.empty()) return;  // closing, with every round served
        const auto [chain, slot] = rounds.front();
        rounds.pop_front();
        lock.unlock();
        chain->ServeRound(slot);
    }
}

BufferedTransformation* ChunkedPieceChains::Add(std::size_t piece, TransientFileSink* sink, std::int64_t checksumsOffset,
                                                const FileDigest& fileDigest, int needed) {
    chains.at(piece) = new ChunkedPieceChain(sink, checksumsOffset, fileDigest, needed, kernel);
    return chains[piece];
}

bool ChunkedPieceChains::Pay(std::size_t pieces, int threads) {
    const auto writers = static_cast<std::size_t>(threads / 2);
    return pieces < static_cast<std::size_t>(threads) || (writers >= 3 && pieces <= CHAINS_PER_WRITER * writers);
}

void ChunkedPieceChains::StartWriters() {
    std::vector<ChunkedPieceChain*> present;
    for (ChunkedPieceChain* chain : chains)
        if (chain) present.push_back(chain);
    // Tried until it succeeds: the files are made on threads of the pool at the start of a split.
    if (!pool || present.empty()) return;
    const auto usable = [&present](std::size_t count) {
        return (count >= 3 || count == present.size()) && count * CHAINS_PER_WRITER >= present.size();
    };
    const std::size_t wanted = std::min(present.size(), static_cast<std::size_t>(pool->Size()) / 2);
    if (!usable(wanted)) return;
    writersStarted = true;
    while (writers.size() < wanted) {
        auto writer = std::make_unique<RoundWriter>(pool);
        if (!writer->Started()) break;
        writers.push_back(std::move(writer));
    }
    if (!usable(writers.size())) {
        writers.clear();
        return;
    }
    for (std::size_t k = 0; k < present.size(); ++k) present[k]->WriteBehind(writers[k % writers.size()].get());
}

void ChunkedPieceChains::EncodeHeld() {
    if (!writersStarted) StartWriters();
    std::size_t lines = 0;
    for (const ChunkedPieceChain* chain : chains)
        if (chain) lines += chain->WholeLines();
    if (lines == 0) return;
    const std::size_t threads = pool ? static_cast<std::size_t>(pool->Size()) : 1;
    const std::size_t chunks = CHUNKS_PER_THREAD * threads;
    const std::size_t chunkLines = std::max(MIN_CHUNK_LINES, (lines + chunks - 1) / chunks);
    // Part p is chunk p - firstPart[i] of chain i, for the last chain i whose first part is at most p.
    std::vector<std::size_t> firstPart;
    std::size_t parts = 0;
    for (ChunkedPieceChain* chain : chains) {
        firstPart.push_back(parts);
        if (chain) parts += chain->PlanRound(chunkLines);
    }
    const auto encode = [&](int part) {
        const auto p = static_cast<std::size_t>(part);
        const auto i = static_cast<std::size_t>(std::upper_bound(firstPart.begin(), firstPart.end(), p) - firstPart.begin()) - 1;
        chains[i]->EncodeChunk(p - firstPart[i]);
    };
    if (pool && parts != 0) {
        pool->Run(static_cast<int>(parts), encode);
    } else {
        for (std::size_t p = 0; p < parts; ++p) encode(static_cast<int>(p));
    }
    for (ChunkedPieceChain* chain : chains)
        if (chain) chain->EndRound();
}

ChunkedPieceChain::ChunkedPieceChain(TransientFileSink* sink, std::int64_t checksumsOffset, const FileDigest& fileDigest,
                                     int needed, KernelChoice kernel)
    : sink(*sink),
      encoder(sink, Base64Encoder::Output::Blocks, kernel),
      checksumsOffset(checksumsOffset),
      fileDigest(fileDigest),
      needed(needed),
      kernel(kernel) {}

ChunkedPieceChain::~ChunkedPieceChain() {
    if (!writer) return;
    // The writer drops the rounds it still holds; they are all served once every slot is free.
    dropping.store(true);
    for (std::ptrdiff_t k = 0; k < SLOTS; ++k) freeSlots.acquire();
}

void ChunkedPieceChain::WriteBehind(RoundWriter* roundWriter) { writer = roundWriter; }

word32 ChunkedPieceChain::EncodeLines(const byte* data, std::size_t count, byte* stored) const {
    const KernelTable& kernels = Kernels(kernel);
    // Each line is encoded in its place, its 72 characters and a line feed, which CR LF then
    // replaces: the text is written once, where a separate pass for the line ends would copy it.
    byte* line = stored;
    for (std::size_t j = 0; j < count; ++j, line += LINE_STORED) {
        kernels.encodeBase64Lines(data + j * LINE_DATA, 1, line);
        line[kernels::BASE64_LINE_LENGTH] = kernels::CARRIAGE_RETURN;
        line[kernels::BASE64_LINE_LENGTH + 1] = kernels::LINE_FEED;
    }
    // The value is the register after the data, complemented.
    return kernels.crc32Register(CRC_START, data, count * LINE_DATA) ^ CRC_START;
}

void ChunkedPieceChain::AddToChecksum(word32 crc, std::size_t length) {
    // crc(A || B) from crc(A), crc(B) and B's length.
    dataCrc = CRC32Combine(dataCrc, crc, length);
    dataLength += length;
}

void ChunkedPieceChain::HandOverRound() {
    const std::size_t lines = WholeLines();
    if (lines == 0) return;
    // The writer may still hold this slot from two rounds back.
    freeSlots.acquire();
    if (writeFailed.load(std::memory_order_acquire)) {
        freeSlots.release();  // the chain still goes with every slot free
        RethrowWriteFailure();
    }
    const std::size_t slot = nextSlot;
    nextSlot = (nextSlot + 1) % SLOTS;
    // The held data goes to the slot whole, and the slot's old room comes back for what follows;
    // only the partial line is copied.
    std::vector<byte>& data = rounds[slot];
    data.swap(held);
    held.assign(data.begin() + static_cast<std::ptrdiff_t>(lines * LINE_DATA), data.end());
    data.resize(lines * LINE_DATA);
    writer->HandOver(this, slot);
}

void ChunkedPieceChain::ServeRound(std::size_t slot) {
    if (!writeFailed.load(std::memory_order_relaxed) && !dropping.load()) {
        try {
            EncodeAndWrite(rounds[slot]);
        } catch (...) {
            writeFailure = std::current_exception();
            writeFailed.store(true, std::memory_order_release);
        }
    }
    freeSlots.release();
}

void ChunkedPieceChain::EncodeAndWrite(const std::vector<byte>& data) {
    // Blocks of lines whose text (4096 x 74 bytes, 296 KiB) is still in the core's cache when it is
    // written, and large enough that a disk file system is not handed one write a 38 KiB block: on
    // ext4, 512-line blocks made a six-core 2/3 split no faster than one core.
    constexpr std::size_t BLOCK_LINES = 4096;
    const std::size_t lines = data.size() / LINE_DATA;
    if (writerText.size() < BLOCK_LINES * LINE_STORED) writerText.resize(BLOCK_LINES * LINE_STORED);
    for (std::size_t done = 0, n; done < lines; done += n) {
        n = std::min(BLOCK_LINES, lines - done);
        AddToChecksum(EncodeLines(data.data() + done * LINE_DATA, n, writerText.data()), n * LINE_DATA);
        sink.PutStored(std::span<const byte>(writerText.data(), n * LINE_STORED));
    }
}

void ChunkedPieceChain::RethrowWriteFailure() {
    // The writer stores `writeFailed` after `writeFailure`, and writes `writeFailure` only once.
    if (writeFailed.load(std::memory_order_acquire)) std::rethrow_exception(writeFailure);
}

void ChunkedPieceChain::EndWritingBehind() {
    if (!writer) return;
    // Every slot free means the writer has served every round; what it wrote and summed is
    // visible from here on.
    for (std::ptrdiff_t k = 0; k < SLOTS; ++k) freeSlots.acquire();
    freeSlots.release(SLOTS);
    writer = nullptr;
    RethrowWriteFailure();
}

std::size_t ChunkedPieceChain::PlanRound(std::size_t lines) {
    if (writer) {
        HandOverRound();
        return 0;
    }
    roundLines = WholeLines();
    chunkLines = lines;
    const std::size_t chunks = (roundLines + chunkLines - 1) / chunkLines;
    if (text.size() < roundLines * LINE_STORED) text.resize(roundLines * LINE_STORED);
    chunkCrcs.assign(chunks, 0);
    encoded.assign(chunks, 0);
    written = 0;
    writing = false;
    failure = nullptr;
    return chunks;
}

void ChunkedPieceChain::EncodeChunk(std::size_t c) {
    const std::size_t first = c * chunkLines;
    chunkCrcs[c] = EncodeLines(held.data() + first * LINE_DATA, std::min(chunkLines, roundLines - first),
                               text.data() + first * LINE_STORED);
    std::unique_lock<std::mutex> lock(mutex);
    encoded[c] = 1;
    // The chain's writer, when there is one, sees this chunk before it lets go.
    if (writing || failure) return;
    writing = true;
    WriteReady(lock);
}

void ChunkedPieceChain::WriteReady(std::unique_lock<std::mutex>& lock) {
    for (;;) {
        std::size_t end = written;
        while (end < encoded.size() && encoded[end]) ++end;
        if (end == written) break;
        const std::size_t from = written * chunkLines * LINE_STORED;
        const std::size_t to = std::min(end * chunkLines, roundLines) * LINE_STORED;
        lock.unlock();
        std::exception_ptr error;
        try {
            sink.PutStored(std::span<const byte>(text.data() + from, to - from));
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        if (error) {
            failure = error;
            break;
        }
        written = end;
    }
    writing = false;
}

void ChunkedPieceChain::EndRound() {
    if (failure) std::rethrow_exception(failure);
    for (std::size_t c = 0; c < chunkCrcs.size(); ++c)
        AddToChecksum(chunkCrcs[c], std::min(chunkLines, roundLines - c * chunkLines) * LINE_DATA);
    held.erase(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(roundLines * LINE_DATA));
    roundLines = 0;
    chunkCrcs.clear();
    encoded.clear();
}

void ChunkedPieceChain::Finish() {
    EndWritingBehind();
    const std::size_t lines = WholeLines();
    if (lines != 0) {
        PlanRound(lines);
        EncodeChunk(0);
        EndRound();
    }
    // The partial line that is left, through the encoder, which stands at a line's start.
    AddToChecksum(Kernels(kernel).crc32Register(CRC_START, held.data(), held.size()) ^ CRC_START, held.size());
    encoder.PutBytes(held.data(), static_cast<word16>(held.size()));
    held.clear();
    encoder.EndInput();
    EndPiece(sink, checksumsOffset, fileDigest, PieceChecksum::FromDataChecksum(fileDigest.bytes, needed, dataCrc, dataLength));
}

}  // namespace parcelon
