// SPDX-License-Identifier: MIT
// PieceChain: a piece's text and checksum on the thread that feeds it; ChunkedPieceChains: the same
// text in chunks of whole lines on the pool, written in order, with the chunks' CRCs combined.
#include "app/PieceChain.h"

#include <algorithm>
#include <array>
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

void PieceChain::Finish() {
    encoder.EndInput();
    EndPiece(sink, checksumsOffset, fileDigest, checksum.PieceDigest(fileDigest.bytes, needed));
}

ChunkedPieceChains::ChunkedPieceChains(std::size_t pieces, WorkerPool* pool, KernelChoice kernel)
    : pool(pool), kernel(kernel), chains(pieces, nullptr) {}

ChunkedPieceChains::~ChunkedPieceChains() = default;

BufferedTransformation* ChunkedPieceChains::Add(std::size_t piece, TransientFileSink* sink, std::int64_t checksumsOffset,
                                                const FileDigest& fileDigest, int needed) {
    chains.at(piece) = new ChunkedPieceChain(sink, checksumsOffset, fileDigest, needed, kernel);
    return chains[piece];
}

void ChunkedPieceChains::EncodeHeld() {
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
    if (pool) pool->Run(static_cast<int>(parts), encode);
    else
        for (std::size_t p = 0; p < parts; ++p) encode(static_cast<int>(p));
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

std::size_t ChunkedPieceChain::PlanRound(std::size_t lines) {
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

word32 ChunkedPieceChain::EncodeLines(std::size_t first, std::size_t count) {
    const KernelTable& kernels = Kernels(kernel);
    const byte* const data = held.data() + first * LINE_DATA;
    byte* const stored = text.data() + first * LINE_STORED;
    // Each block of lines goes through the cache twice: encoded with line feeds, then stored.
    constexpr std::size_t BLOCK_LINES = 48;
    std::array<byte, BLOCK_LINES * kernels::FULL_LINE_WITH_LF> lines;
    for (std::size_t done = 0, n; done < count; done += n) {
        n = std::min(BLOCK_LINES, count - done);
        kernels.encodeBase64Lines(data + done * LINE_DATA, n, lines.data());
        const LineEndsStored step = kernels.storeLineEnds(lines.data(), n * kernels::FULL_LINE_WITH_LF,
                                                          stored + done * LINE_STORED, n * LINE_STORED);
        Check(step.stored == n * LINE_STORED, "step.stored == n * LINE_STORED", "PARCELON", __LINE__);
    }
    // The value is the register after the data, complemented.
    return kernels.crc32Register(CRC_START, data, count * LINE_DATA) ^ CRC_START;
}

void ChunkedPieceChain::EncodeChunk(std::size_t c) {
    const std::size_t first = c * chunkLines;
    chunkCrcs[c] = EncodeLines(first, std::min(chunkLines, roundLines - first));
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
    // crc(A || B) from crc(A), crc(B) and B's length, chunk after chunk.
    for (std::size_t c = 0; c < chunkCrcs.size(); ++c) {
        const std::size_t length = std::min(chunkLines, roundLines - c * chunkLines) * LINE_DATA;
        dataCrc = CRC32Combine(dataCrc, chunkCrcs[c], length);
        dataLength += length;
    }
    held.erase(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(roundLines * LINE_DATA));
    roundLines = 0;
    chunkCrcs.clear();
    encoded.clear();
}

void ChunkedPieceChain::Finish() {
    const std::size_t lines = WholeLines();
    if (lines != 0) {
        PlanRound(lines);
        EncodeChunk(0);
        EndRound();
    }
    // The partial line that is left, through the encoder, which stands at a line's start.
    const word32 restCrc = Kernels(kernel).crc32Register(CRC_START, held.data(), held.size()) ^ CRC_START;
    dataCrc = CRC32Combine(dataCrc, restCrc, held.size());
    dataLength += held.size();
    encoder.PutBytes(held.data(), static_cast<word16>(held.size()));
    held.clear();
    encoder.EndInput();
    EndPiece(sink, checksumsOffset, fileDigest, PieceChecksum::FromDataChecksum(fileDigest.bytes, needed, dataCrc, dataLength));
}

}  // namespace parcelon
