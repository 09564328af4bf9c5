// SPDX-License-Identifier: MIT
// PieceChain: the chain of one piece of a split, its data as Base64 text lines into the piece's sink
// and its checksum; and ChunkedPieceChains, whose chains have that text made on several threads.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <semaphore>
#include <string>
#include <utility>
#include <vector>

#include "app/TransientFileSink.h"
#include "parcelon/codec/Base64Encoder.h"
#include "parcelon/kernels/KernelChoice.h"
#include "parcelon/piece/PieceChecksum.h"
#include "parcelon/share/Workers.h"
#include "parcelon/stream/Filter.h"

namespace parcelon {

// FILECRC once the whole input has gone by: the split fills it in at the end of input, before the
// end reaches the pieces, which then only read it.
struct FileDigest {
    PieceChecksum::DigestBytes bytes{};
    std::string text;  // as the checksum field shows it
};

// The chain of one piece: the Base64 text of its data into the piece's sink, and the checksum of
// the data. At the end of input it writes the end line, and FILECRC and PIECECRC into the blanks
// that the header left for them, together with the last text in one write. It owns the encoder and
// through it the sink; the checksum and the file digest are borrowed. No two chains share anything,
// so that the parcelon fork may feed them on several threads.
class PieceChain : public Sink {
public:
    PieceChain(TransientFileSink* sink, std::int64_t checksumsOffset, PieceDataChecksum& checksum,
               const FileDigest& fileDigest, int needed);

    void PutByte(byte b) override { PutBytes(&b, 1); }
    // Every whole line of data is encoded straight into the sink's buffer in its stored form; the
    // line under way waits in the chain until it is whole.
    void PutBytes(const byte* data, word16 length) override;
    // The last partial line through the encoder and its end: the sink writes what it holds with the
    // checksum fields.
    void Finish() override;

private:
    static constexpr std::size_t LINE_DATA = kernels::FULL_LINE_DATA;

    // Stores whole lines of data as Base64 text with CR LF line ends in the sink's buffer.
    void StoreLines(const byte* data, std::size_t lines);

    TransientFileSink& sink;  // owned by the encoder
    Base64Encoder encoder;    // the last partial line only, or every line for a sink too small for one
    std::array<byte, LINE_DATA> line{};  // the line under way
    std::size_t lineFill = 0;            // its bytes, 0 to 53
    std::int64_t checksumsOffset;
    PieceDataChecksum& checksum;
    const FileDigest& fileDigest;
    int needed;
};

class ChunkedPieceChain;

// A thread beside the runs that encodes and writes the rounds that chunked chains hand it, in the
// order they come. Owns its queue and the thread, which runs until the writer goes; the chains are
// borrowed, and each has had every round it handed over served before it goes.
class RoundWriter {
public:
    explicit RoundWriter(WorkerPool* pool);
    ~RoundWriter();
    RoundWriter(const RoundWriter&) = delete;
    RoundWriter& operator=(const RoundWriter&) = delete;

    // Whether the pool lent a thread; without one nothing may be handed over.
    bool Started() const { return work.Started(); }
    // The round in slot `slot` of chain, to serve after those handed over before it.
    void HandOver(ChunkedPieceChain* chain, std::size_t slot);

private:
    void Serve();

    std::mutex mutex;  // guards what follows
    std::condition_variable handedOver;
    std::deque<std::pair<ChunkedPieceChain*, std::size_t>> rounds;
    bool closing = false;
    BesideWork work;  // last: started once the rest is there, and ended before it goes
};

// The chains of the pieces of one split when there are fewer pieces than threads, so that one
// chain on one thread would leave cores idle. Each chain only holds the data it is given;
// EncodeHeld, called between the fork's calls, cuts the whole text lines that every chain holds
// into chunks of whole lines and gives the chunks to the threads of the pool: each makes its
// chunk's Base64 text with its stored line ends (CR LF) in its place in the chain's text and the
// CRC-32 of its data, and the chunks of a chain go to its sink in order, each as soon as those
// before it have gone, by whichever thread finished the chunk that let them go. The CRCs of the
// chunks are then combined in order into the piece's. Where the pool has threads to spare, the
// chains get writers beside the runs instead (one a chain, or a few chains each), which encode and
// write a round's lines (as the chunks would) while the fork and the runs go on with the next, two
// rounds of each chain in turn: a piece file takes only one writer at a time, and its text is made
// and written through
// every phase of a slice, not only through the runs. What is left of a line waits for the next
// call, and the end of input encodes the rest on the thread that finishes the chain. The text and
// the checksum are byte for byte those of PieceChain for the same data in any calls. Borrows the
// pool and the chains, which the fork owns; made before the chains and kept until the fork has gone.
class ChunkedPieceChains {
public:
    // For pieces 0..pieces - 1, each of which may get a chain.
    ChunkedPieceChains(std::size_t pieces, WorkerPool* pool, KernelChoice kernel = DefaultKernel());
    ~ChunkedPieceChains();
    ChunkedPieceChains(const ChunkedPieceChains&) = delete;
    ChunkedPieceChains& operator=(const ChunkedPieceChains&) = delete;

    // A new chain for the piece, as PieceChain's constructor takes it but for the checksum, which
    // the chain keeps itself; it becomes owned by the caller (the fork), and is fed from one thread
    // at a time. Different pieces may be added on different threads at once.
    BufferedTransformation* Add(std::size_t piece, TransientFileSink* sink, std::int64_t checksumsOffset,
                                const FileDigest& fileDigest, int needed);

    // Encodes and writes the whole lines every chain holds, on the pool; from the thread that owns
    // the pool, between the fork's calls. A write error of the first chain that failed, in chain
    // order, is thrown again here once every thread has let go; that chain writes nothing more. With
    // writers beside, a write error shows here a round or two after it, or in the chain's Finish.
    void EncodeHeld();

    // The fewest lines in a chunk: a chunk takes some microseconds, well above handing it out.
    static constexpr std::size_t MIN_CHUNK_LINES = 128;
    // Chunks per thread in one EncodeHeld, so that the threads end together.
    static constexpr std::size_t CHUNKS_PER_THREAD = 4;
    // The most chains a writer beside serves.
    static constexpr std::size_t CHAINS_PER_WRITER = 5;

    // Whether chunked chains pay for `pieces` pieces on a pool of `threads`: with fewer pieces than
    // threads, or with writers beside for all of them (half the threads, CHAINS_PER_WRITER chains
    // each, and three at least).
    static bool Pay(std::size_t pieces, int threads);

private:
    // Gives the chains writers beside: half the threads the pool has left, at most one a chain, and
    // three at least unless there is one for every chain.
    void StartWriters();

    WorkerPool* pool;  // borrowed
    KernelChoice kernel;
    bool writersStarted = false;
    std::vector<ChunkedPieceChain*> chains;  // borrowed from the fork; null for a piece without one
    std::vector<std::unique_ptr<RoundWriter>> writers;  // ended once the chains have gone
};

// One chain of ChunkedPieceChains: the data held until its lines are encoded, the text of a round
// and the order in which its chunks go to the sink; or, with a writer beside, the data of two
// rounds in turn, which the writer encodes and writes. Owns the encoder of the last partial line
// and through it the sink; the file digest and the writer are borrowed. Destroyed unfinished, it
// has its writer drop the rounds it still holds, and waits for that.
class ChunkedPieceChain : public Sink {
public:
    ChunkedPieceChain(TransientFileSink* sink, std::int64_t checksumsOffset, const FileDigest& fileDigest, int needed,
                      KernelChoice kernel);
    ~ChunkedPieceChain() override;
    ChunkedPieceChain(const ChunkedPieceChain&) = delete;
    ChunkedPieceChain& operator=(const ChunkedPieceChain&) = delete;

    void PutByte(byte b) override { PutBytes(&b, 1); }
    void PutBytes(const byte* data, word16 length) override { held.insert(held.end(), data, data + length); }
    // Encodes and writes what is held on this thread, then the last partial line, the end line and
    // the checksum fields, as PieceChain does.
    void Finish() override;

    // A round of EncodeHeld: the chunks of `chunkLines` lines (the last may have fewer) that the
    // whole lines held make; returns their count. With a writer beside, the lines go to the writer
    // instead, and the round has no chunks.
    std::size_t PlanRound(std::size_t chunkLines);
    std::size_t WholeLines() const { return held.size() / LINE_DATA; }
    // Encodes chunk c of the round and writes it, with those after it that are ready, once every
    // chunk before it has been written; from any thread, each chunk once.
    void EncodeChunk(std::size_t c);
    // Ends the round: combines the chunks' CRCs into the checksum and keeps the partial line for the
    // next. Rethrows a write error.
    void EndRound();
    // Has the rounds' lines encoded and written by `writer` (borrowed) from now on.
    void WriteBehind(RoundWriter* writer);
    // The writer's side: encodes and writes the round in `slot` and frees the slot.
    void ServeRound(std::size_t slot);

private:
    static constexpr std::size_t LINE_DATA = kernels::FULL_LINE_DATA;
    static constexpr std::size_t LINE_STORED = kernels::FULL_LINE_WITH_CRLF;

    // The count lines of data as stored text at `stored`; returns the CRC-32 value of their data.
    word32 EncodeLines(const byte* data, std::size_t count, byte* stored) const;
    // Folds the CRC-32 value of `length` more bytes of data into the piece's.
    void AddToChecksum(word32 crc, std::size_t length);
    // Writes the chunks that are ready in order, while this thread is the chain's writer.
    void WriteReady(std::unique_lock<std::mutex>& lock);
    // Gives the whole lines held to the writer beside, once it has a slot free.
    void HandOverRound();
    void EncodeAndWrite(const std::vector<byte>& data);
    // Waits until the writer has served every round handed over; the chain writes on the calling
    // thread from then on.
    void EndWritingBehind();
    void RethrowWriteFailure();

    TransientFileSink& sink;  // owned by the encoder
    Base64Encoder encoder;    // the last partial line only: whole lines go to the sink as stored text
    std::int64_t checksumsOffset;
    const FileDigest& fileDigest;
    int needed;
    KernelChoice kernel;
    // The CRC-32 value of the data encoded so far (0 is that of no data) and its length: summed by
    // the writer beside while there is one.
    word32 dataCrc = 0;
    std::uint64_t dataLength = 0;
    std::vector<byte> held;  // the data given and not yet encoded, from a line's start

    // The round under way on the runs: its lines and chunks, their text and CRCs, and its writer.
    std::size_t roundLines = 0;
    std::size_t chunkLines = 0;
    std::vector<byte> text;  // the stored text of the round's lines, line j from LINE_STORED * j
    std::vector<word32> chunkCrcs;
    std::mutex mutex;           // guards what follows
    std::vector<char> encoded;  // whether chunk c has its text
    std::size_t written = 0;    // the chunks written, from the first
    bool writing = false;       // a thread is writing the chain's chunks
    std::exception_ptr failure;  // the round's write error

    // With a writer beside: the whole lines of two rounds in turn, handed over in turn.
    static constexpr std::ptrdiff_t SLOTS = 2;
    std::array<std::vector<byte>, SLOTS> rounds;
    std::counting_semaphore<SLOTS> freeSlots{SLOTS};  // released by the writer once it has served a slot
    std::size_t nextSlot = 0;
    std::vector<byte> writerText;     // the writer's
    std::exception_ptr writeFailure;  // the writer's first error, set by the writer
    std::atomic<bool> writeFailed{false};
    std::atomic<bool> dropping{false};  // the chain goes unfinished: the writer writes nothing more
    RoundWriter* writer = nullptr;      // while it takes the rounds
};

}  // namespace parcelon
