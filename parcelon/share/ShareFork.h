// SPDX-License-Identifier: MIT
// ShareFork and ParcelonFork: split one byte stream into n piece streams, any m of which rebuild it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "parcelon/kernels/FieldWords.h"
#include "parcelon/kernels/KernelChoice.h"
#include "parcelon/share/Field.h"
#include "parcelon/share/Fork.h"
#include "parcelon/share/Polynomial.h"

namespace parcelon {

// The word kernels find the escape symbol and reduce by the modulus of their own header.
static_assert(kernels::PRIME == PRIME, "the kernels and the field reduce by the same prime");

class FieldMatrix;  // parcelon/share/FieldMatrix.h

// Turns the input bytes into a stream of GF(65521) symbols and gives every symbol to ProcessSymbol:
// two bytes make a data word (first byte high); a word of 65520 or more becomes the escape symbol
// 65520 followed by word - 65520; the end of input adds the escape symbol and then 32767 (even
// length) or 32768 + last byte (odd length). Each output i first receives the header m, i + 1 as
// high-first words. ShareFork itself makes every symbol the constant term of a fresh polynomial of
// degree m - 1 with random other coefficients and writes its value at i + 1 to output i. The outputs
// are owned as by Fork; the RandomSource is only borrowed.
class ShareFork : public Fork {
public:
    // Throws std::invalid_argument unless 1 <= m <= n <= Fork::MAX_OUTPUTS (and as Fork does).
    ShareFork(RandomSource& random, int m, int n, BufferedTransformation* const* outputs);
    ShareFork(RandomSource& random, int m, int n);

    void PutByte(byte b) override;
    void PutBytes(const byte* data, word16 length) override;
    // The end marker: the escape symbol, then 32767 or 32768 + the pending odd byte.
    void EndInput() override;

    // Takes one symbol, 0 to 65520.
    virtual void ProcessSymbol(word16 symbol);

    // One data word becomes one symbol, or the escape symbol and word - 65520.
    void PutDataWord(word16 word);

    static constexpr word16 ESCAPE_SYMBOL = kernels::ESCAPE_SYMBOL;
    static constexpr word16 EVEN_END_SYMBOL = 32767;
    static constexpr word16 ODD_END_SYMBOL = 32768;  // plus the last byte

protected:
    // For ParcelonFork, which draws no random numbers.
    ShareFork(int m, int n, BufferedTransformation* const* outputs, ThreadOptions threads);
    ShareFork(int m, int n, ThreadOptions threads);

    int Threshold() const { return threshold; }
    // Turns the bytes into the symbols that PutBytes would give to ProcessSymbol, in order, and
    // writes them to out, which has room for length + 1 symbols; a last odd byte stays pending.
    // Returns the number of symbols. The kernel only changes the speed.
    // With more than PARALLEL_SYMBOL_PAIRS words, the fork's pool makes them.
    std::size_t MakeSymbols(const byte* data, std::size_t length, word16* out, KernelChoice kernel = KernelChoice::Scalar);
    static constexpr std::size_t PARALLEL_SYMBOL_PAIRS = parallel::SYMBOL_PAIRS;
    // The symbol that ends the stream after the escape symbol: it tells an even length from an odd
    // one and carries the pending odd byte.
    word16 EndSymbol() const;

private:
    void CheckThreshold(int m, const char* call) const;
    void WriteStreamHeaders();

    RandomSource* random;  // borrowed; null in a ParcelonFork
    std::int16_t threshold;
    byte pendingByte = 0;
    bool havePending = false;
};

// Splits: every group of m consecutive symbols is the coefficient list of a polynomial of degree
// m - 1, and output i receives its value at i + 1, so each piece is about 1/m of the input. The last
// group is completed with zero symbols at the end of input. Owns its outputs as Fork does, and the
// room for the symbols and values of one batch, which grows to the largest batch a call has needed.
// The groups completed by one call are evaluated together, as a product with the matrix of the
// powers of the positions, and each output then receives their values in one block (in a few, for
// a call whose values would take more than VALUE_BUDGET words, evaluated in batches of whole blocks
// of 16 groups): after every call the outputs hold exactly the bytes that group-by-group evaluation
// would have given them. A batch big enough is split over the threads of the pool of its
// ThreadOptions (borrowed), when it has one; the outputs receive the same bytes, in the same order,
// from the calling thread. With parallel outputs (Fork::SetParallelOutputs) each worker instead
// takes a range of outputs, works out their rows of the product and feeds them, so that the
// outputs' own work is split too.
class ParcelonFork : public ShareFork {
public:
    // Throws std::invalid_argument unless 1 <= m <= n <= Fork::MAX_OUTPUTS (and as Fork does).
    ParcelonFork(int m, int n, BufferedTransformation* const* outputs, KernelChoice kernel = DefaultKernel(),
                 ThreadOptions threads = {});
    ParcelonFork(int m, int n, KernelChoice kernel = DefaultKernel(), ThreadOptions threads = {});
    ~ParcelonFork() override;

    void PutBytes(const byte* data, word16 length) override;
    // For a caller with a large input at hand: the same as PutBytes of the same bytes in any blocks,
    // but in one call of any length, so that the groups go through the matrix in batches as large
    // as VALUE_BUDGET allows (some 4,000 groups at 999 outputs) and every output receives a few KB
    // or more at a time, where a PutBytes at many outputs gives each of them only a few dozen
    // values. The bytes are only borrowed for the call.
    void PutSpan(std::span<const byte> data);
    // The end marker, then zero symbols until the last group is sent; with the matrix, that group
    // (or two, when the marker does not fit the last one) goes through it like any batch.
    void EndInput() override;
    void ProcessSymbol(word16 symbol) override;

    // Words of group values that one batch may hold for all the outputs together.
    static constexpr std::size_t VALUE_BUDGET = std::size_t{1} << 22;

private:
    static constexpr std::size_t GROUPS_PER_PUT = 32767;  // values a PutBytes of 65534 bytes carries
    // The groups of a batch of lines that are evaluated on the pool.
    static constexpr std::size_t PARALLEL_LINE_GROUPS = parallel::LINE_GROUPS;
    // The matrix elements from which the powers are filled on the pool.
    static constexpr std::size_t PARALLEL_SETUP = parallel::POWERS_SETUP;
    // What one multiply-add of the product weighs against one byte through an output's chain.
    static constexpr std::size_t PRODUCTS_PER_BYTE = parallel::PRODUCTS_PER_BYTE;

    void SetUpBatches(KernelChoice kernel);
    // Room for the symbols of a call of `length` bytes with the partial group before them, at most
    // batchSymbols; grows with the calls and keeps its size.
    word16* SymbolRoom(std::size_t length);
    // Room for the values of `groups` groups at every output; grows likewise.
    word16* ValueRoom(std::size_t groups);
    // Turns as much of data as the symbol room surely holds into symbols after the `count` there,
    // a few steps while a step leaves room, and drops the bytes taken from data. Returns the new count.
    std::size_t FillSymbols(std::span<const byte>& data, word16* room, std::size_t count);
    void EmitGroups(const word16* groupSymbols, std::size_t groups);
    // EmitGroups for groups of two symbols: every group is a line, evaluated by additions (the
    // kernel table's evaluateLines).
    void EmitLines(const word16* groupSymbols, std::size_t groups);
    // Output i receives the groups' values, high-first bytes, in blocks that one PutBytes can carry.
    void PutValues(int i, const byte* bytes, std::size_t groups);
    // Output i's row of values becomes its high-first bytes, in place, and goes to output i.
    void PutRow(int i, word16* row, std::size_t groups);

    Polynomial group;  // coefficient j is the (j + 1)-th symbol of the current group; reused for every group
    std::int16_t groupCount = 0;
    // powers(i, j) = (i + 1)^j; null when the matrix would be too large, and then every group is
    // evaluated on its own.
    std::unique_ptr<FieldMatrix> powers;
    // The most symbols of one batch: as many whole groups as VALUE_BUDGET holds the values of.
    std::size_t batchSymbols = 0;
    std::unique_ptr<SecBlock<word16>> symbols;  // the partial group, then the symbols of one batch
    // values[i * groups + g]: group g's value for output i, turned into its high-first bytes in place
    std::unique_ptr<SecBlock<word16>> values;
};

}  // namespace parcelon
