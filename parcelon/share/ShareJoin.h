// SPDX-License-Identifier: MIT
// ShareJoin and ParcelonJoin: rebuild the byte stream of a ShareFork or ParcelonFork from its pieces,
// and JoinError, raised when the pieces given cannot rebuild a stream together.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "parcelon/kernels/KernelChoice.h"
#include "parcelon/share/Field.h"
#include "parcelon/share/Join.h"
#include "parcelon/share/SymbolDecoder.h"
#include "parcelon/share/ThreadOptions.h"

namespace parcelon {

class FieldMatrix;  // parcelon/share/FieldMatrix.h
class WorkerPool;

// The pieces given to a join do not fit together: a position repeated or outside 1..32767, differing
// or zero thresholds, or fewer pieces than the threshold, raised while the headers are read, before
// any byte is written to the output; or pieces of different lengths, raised once one has ended and
// another is seen to be longer, before the output is finished.
class JoinError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Rebuilds the stream of a ShareFork: each of its n endpoints receives one piece (header of threshold
// and position, then high-first words). Whenever every endpoint holds another word, the n words are
// values of one polynomial at the pieces' positions, and its value at 0 is the next symbol, which is
// decoded back into bytes for the output. Owns its output and queues as Join does.
// A join does not verify its result: pieces cut short give a shorter output, which Complete() tells
// apart, and wrong pieces give wrong bytes, which only the caller's checksum of the whole file (FILECRC)
// can find.
class ShareJoin : public Join {
public:
    // Throws std::invalid_argument unless 1 <= n <= Join::MAX_INPUTS.
    explicit ShareJoin(int n, BufferedTransformation* attachment = nullptr);

    // Reads the headers once every endpoint holds 4 bytes, then rebuilds every row that all hold.
    // After a refusal of the headers it only drops what arrives.
    void NotifyInput(int index, word16 length) override;
    // The pieces of one stream are all as long: once a piece has ended, a piece that is or becomes
    // longer or ends shorter is refused with JoinError, before the output is finished (unless the
    // length check is off).
    void NotifyInputEnd(int index) override;
    // On by default. Off, pieces of different lengths rebuild as far as every piece reaches, for a
    // caller that checks the pieces' lengths itself and reports a piece cut short on its own terms.
    void SetLengthCheck(bool on) { lengthCheck = on; }

    // The threshold read from the headers; 0 before they are read.
    word16 Threshold() const { return threshold; }
    // Whether the stream's end marker has been read: until then the output may lack its end.
    bool Complete() const { return decoder.Complete(); }

protected:
    // Rebuilds the rows of the `available` bytes (at least) that every queue holds after the headers.
    virtual void ProcessInput(word32 available);
    // Takes and checks the header of every piece; throws JoinError when they do not fit together.
    void ReadHeader();
    // Decodes one symbol to the output (see SymbolDecoder).
    void OutputSymbol(word16 symbol);
    // Decodes the symbols in order as OutputSymbol does and passes their bytes on in blocks. The
    // kernel only changes the speed.
    void OutputSymbols(const word16* symbols, std::size_t count, KernelChoice kernel = KernelChoice::Scalar);

    const word16* Positions() const { return positions.data(); }

private:
    void CheckHeaders(const SecBlock<word16>& thresholds) const;
    [[noreturn]] void RefuseLengths(int index);
    // Sets least and atLeast from received.
    void FindLeast();

    word16 threshold = 0;
    SecBlock<word16> positions;  // positions[i]: the position in the header of endpoint i's piece
    bool headerRead = false;
    SymbolDecoder decoder;
    bool refused = false;   // the headers did not fit together: all later input is dropped unread
    std::vector<std::uint64_t> received;   // received[i]: the bytes endpoint i has been given
    std::uint64_t least = 0;  // the fewest bytes any endpoint has been given
    int atLeast;              // the endpoints that have been given no more than that
    std::optional<std::uint64_t> endedLength;  // the length of the first piece that ended
    bool lengthCheck = true;
};

// Rebuilds the stream of a ParcelonFork: the n words of a row are values of one group's polynomial,
// and its first `threshold` coefficients are the group's symbols. The positions never change, so
// the first `threshold` rows of the inverse of their Vandermonde matrix are computed once, and the
// rows of words are rebuilt in batches as products with it; a row holding a word above 65520, which
// is no field element, is rebuilt by interpolation as before. A batch big enough is split over the
// threads of the pool of its ThreadOptions (borrowed), when it has one; the output receives the same
// bytes from the calling thread.
class ParcelonJoin : public ShareJoin {
public:
    // Throws std::invalid_argument unless 1 <= n <= Join::MAX_INPUTS.
    explicit ParcelonJoin(int n, BufferedTransformation* attachment = nullptr, KernelChoice kernel = DefaultKernel(),
                          ThreadOptions threads = {});
    ~ParcelonJoin() override;

protected:
    void ProcessInput(word32 available) override;

private:
    // A batch holds at most BATCH_WORDS words of all endpoints together and at most LONGEST_BATCH
    // rows, whose bytes from one endpoint one TakeBytes call can carry.
    static constexpr std::size_t BATCH_WORDS = std::size_t{1} << 18;
    static constexpr std::size_t LONGEST_BATCH = 16384;

    void ProcessRowsOneByOne(word32 available);
    void ProcessRowBatch(std::size_t rows);
    bool TakeColumns(std::size_t rows, word16* v);
    void ProcessTwoColumnBatch(std::size_t rows);

    KernelChoice kernel;
    bool inverseBuilt = false;
    std::size_t batchRows = 0;
    std::unique_ptr<FieldMatrix> inverse;  // null when the matrix would be too large
    // One batch of rows: its words (column after column), the rebuilt symbols (row after row), and
    // for two pieces the bytes of both columns.
    std::unique_ptr<SecBlock<word16>> batchValues;
    std::unique_ptr<SecBlock<word16>> batchSymbols;
    std::unique_ptr<SecBlock<byte>> batchBytes;
    WorkerPool* pool;  // borrowed; null on the calling thread alone
};

// What ParcelonJoin does for the rows of a batch that hold a word above 65520, for a caller that
// rebuilds rows of its own with the same product: such a row (the words of endpoint i in
// columns[i * rows + r]) gets its m symbols (symbols[r * m + j]) by interpolation through the n
// positions instead; the other rows are left as they are.
void RebuildRowsOutsideTheField(const word16* positions, int n, int m, std::size_t rows, const word16* columns,
                                word16* symbols);

}  // namespace parcelon
