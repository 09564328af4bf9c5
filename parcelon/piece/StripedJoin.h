// SPDX-License-Identifier: MIT
// StripedJoin: the fastest rebuild, from pieces laid out as parcelon writes them, read, checked and
// multiplied a stripe of lines of every piece at a time on the workers of a pool.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "parcelon/piece/PieceCheck.h"
#include "parcelon/share/ShareJoin.h"  // JoinError
#include "parcelon/share/SymbolDecoder.h"
#include "parcelon/share/Workers.h"
#include "parcelon/stream/Filter.h"

namespace parcelon {

// Rebuilds the file of `needed` pieces that are each a whole file as parcelon writes it. Where
// every line of such a piece lies follows from its number (PieceLayout), so each worker of a pool
// takes a stripe of lines of every piece: it reads them through the pieces' descriptors, checks
// that they are the lines parcelon writes (CanonicalPieceReader), decodes them and multiplies their
// rows by the inverse of the pieces' Vandermonde matrix, as ParcelonJoin does. The stripes' symbols
// are handed on in stripe order, as 16-bit words in this machine's order, for SymbolWordsDecoder to
// turn into the file's bytes; the caller chooses the thread that does so. The pieces are checked as
// the one-pass rebuild checks them while it streams: header lines, every data line, the end line,
// the stream header, and PIECECRC from the stripes' CRCs. The pieces are borrowed; the join owns
// the inverse matrix, the stripes' CRCs and their scratch.
class StripedJoin {
public:
    // The fewest pieces joined in stripes: a single piece holds the file's words as they are.
    static constexpr int MIN_PIECES = 2;

    // Whether the pieces can be joined in stripes: at least MIN_PIECES of them, every one a whole
    // file of its own whose size is that of the piece parcelon writes for its header and one data
    // length that all share (dataLength itself unless it is 0). Only their sizes are read.
    static bool LaidOutAlike(const std::vector<const PieceCheck*>& pieces, std::uint64_t dataLength);

    // Reads and checks the header lines of every piece and the first piece's last data line, which
    // tells the data length. Throws PieceRejected; JoinError unless they are `needed` different
    // pieces of one file (the same FILENAME, FILECRC, NEEDED and TOTAL); and std::invalid_argument unless
    // LaidOutAlike(pieces, 0). With a pool (borrowed), the headers are checked and the inverse
    // worked out on its threads.
    explicit StripedJoin(const std::vector<const PieceCheck*>& pieces, WorkerPool* pool = nullptr);
    ~StripedJoin();
    StripedJoin(const StripedJoin&) = delete;
    StripedJoin& operator=(const StripedJoin&) = delete;

    std::uint64_t DataLength() const;
    // The data lines of each piece.
    std::uint64_t Lines() const;
    std::uint64_t Stripes() const;

    // Rebuilds every stripe on at most `threads` of the pool's threads (all it has when 0) and hands
    // the symbols, in stripe order, to symbols (borrowed; the thread that finishes the stripe whose
    // turn it is puts them), then checks every piece's PIECECRC. Throws PieceRejected when a piece
    // is not what its size promised or cannot be read (symbols may then hold part of the file), and
    // what symbols throws.
    void Run(WorkerPool& pool, BufferedTransformation& symbols, int threads = 0);

private:
    static void RefuseOtherFiles(const std::vector<const PieceCheck*>& pieces);
    class Engine;
    std::unique_ptr<Engine> engine;
};

// Decodes the symbols a StripedJoin hands on, bytes of 16-bit words in this machine's order (a word
// may be cut between two calls), into the file's bytes. The attachment becomes owned by this filter.
class SymbolWordsDecoder : public Filter {
public:
    explicit SymbolWordsDecoder(BufferedTransformation* attachment) : Filter(attachment) {}

    void PutByte(byte b) override { PutBytes(&b, 1); }
    void PutBytes(const byte* data, word16 length) override;
    // Whether the stream's end marker was decoded.
    bool Complete() const { return decoder.Complete(); }

private:
    void DecodeWholeWords();

    static constexpr std::size_t WORDS = 2048;
    word16 words[WORDS] = {};
    std::size_t filled = 0;  // bytes of words
    SymbolDecoder decoder;
};

}  // namespace parcelon
