// SPDX-License-Identifier: MIT
// KernelTable: the kernels that a KernelChoice reaches, one table of function pointers per choice;
// the one way into the kernels from the layers above.
#pragma once

#include <cstddef>

#include "parcelon/kernels/BalancedPair.h"  // the elements of the field-matrix entries
#include "parcelon/kernels/KernelChoice.h"
#include "parcelon/kernels/LineEndsStored.h"
#include "parcelon/share/Misc.h"

namespace parcelon {

// One entry per kernel, named for its shape, which says what the entry does; kernels/WordsScalar.h
// and kernels/FieldMatrixScalar.h say more of the word and matrix entries. Every entry of the fast
// table gives the bytes of the same entry of the scalar table, but for the one entry that a table
// may leave null (see below).
struct KernelTable {
    // Base64 over whole groups of 3 bytes / 4 characters and whole lines of 54 bytes / 72 characters
    // (kernels/LineGeometry.h); no padding anywhere.
    // Encodes `groups` groups of 3 bytes from in as 4 alphabet characters each into out.
    void (*encodeBase64Groups)(const byte* in, std::size_t groups, byte* out);
    // Encodes `lines` lines of 54 bytes from in as 72 characters and a line feed each into out.
    void (*encodeBase64Lines)(const byte* in, std::size_t lines, byte* out);
    // The same lines as they are stored in a piece, each ended by CR LF: 74 bytes a line.
    void (*encodeBase64StoredLines)(const byte* in, std::size_t lines, byte* out);
    // Decodes groups of 4 alphabet characters from in into 3 bytes each in out, at most `groups` of
    // them, and stops before the first group that holds any other character. Returns the number of
    // groups decoded.
    std::size_t (*decodeBase64Groups)(const byte* in, std::size_t groups, byte* out);
    // Decodes lines of 72 alphabet characters and a line feed from in into 54 bytes each in out, at
    // most `lines` of them, and stops before the first line that is not such a line. Returns the
    // number of lines decoded.
    std::size_t (*decodeBase64Lines)(const byte* in, std::size_t lines, byte* out);
    // The number of alphabet characters at the front of in, before the first other byte or length.
    std::size_t (*base64AlphabetRun)(const byte* in, std::size_t length);
    // Copies lines of 72 alphabet characters, each ended by CR LF or by LF, from the front of the
    // length bytes at in to out as their 72 characters and a line feed, at most `lines` of them;
    // stops before the first line that is not such a line or is not whole in the input. Returns the
    // number of lines and sets consumed to the input bytes they took.
    std::size_t (*gatherBase64Lines)(const byte* in, std::size_t length, std::size_t lines, byte* out, std::size_t& consumed);
    // Takes the same lines as gatherBase64Lines but decodes each into 54 bytes in out.
    std::size_t (*decodeBase64TextLines)(const byte* in, std::size_t length, std::size_t lines, byte* out, std::size_t& consumed);
    // The register of the reflected CRC-32 (codec/CRC32.h) after folding length more bytes into r.
    word32 (*crc32Register)(word32 r, const byte* data, std::size_t length);
    // Copies in to out, each LF stored as CR LF, and stops only at the end of the input or before
    // the first byte whose stored form no longer fits in the room bytes of out.
    LineEndsStored (*storeLineEnds)(const byte* in, std::size_t length, byte* out, std::size_t room);
    // The dispersal's words: high-first byte pairs to words and back, lines of two-symbol groups.
    std::size_t (*plainWordsHighFirst)(const byte* data, std::size_t pairs, word16* out);
    // bytesHighFirst may write over its own words (out == words): each word is read before its two
    // bytes are stored, and nothing is stored ahead of what has been read.
    void (*bytesHighFirst)(const word16* words, std::size_t count, byte* out);
    void (*evaluateLines)(const word16* symbols, std::size_t groups, int outputs, byte* out, std::size_t rowStride);
    // wordsFromHighFirst may write over its own bytes (words == bytes) likewise.
    bool (*wordsFromHighFirst)(const byte* bytes, std::size_t count, word16* words);
    std::size_t (*plainSymbolsHighFirst)(const word16* symbols, std::size_t count, byte* out);
    // The field matrix over balanced pairs: inputs paired by their layout, the products of paired
    // rows, results put back as whole vectors, and the 2 x 2 matrix over two high-first byte columns.
    void (*pairSideBySide)(const word16* in, std::size_t group, int pairCount, std::size_t count, word32* pairs, std::size_t stride);
    void (*pairColumns)(const word16* in, std::size_t element, int columns, std::size_t count, word32* pairs, std::size_t stride);
    void (*pairedRowProducts)(const word32* pairs, std::size_t stride, int pairCount, const word32* coefficients, int rows,
                              std::size_t blocks, word16* out, std::size_t rowStride);
    void (*rowsToVectors)(const word16* results, std::size_t stride, int rows, std::size_t count, word16* out);
    bool (*twoByTwoHighFirst)(const byte* first, const byte* second, std::size_t count, word32 row0, word32 row1, word16* out);
    // The row-major matrix applied to vectors side by side without pairing them, results row after
    // row. Null in a table whose pairing path is the faster one for that shape (the AVX2 table);
    // where it is set, FieldMatrix takes it for every input whose elements lie side by side, and it
    // gives the words of the pairing path.
    void (*sideBySideRowProducts)(const word16* matrix, int rows, int columns, const word16* in, std::size_t group,
                                  std::size_t count, word16* out, std::size_t rowStride);
};

// Scalar: the portable twins. Fastest: the fastest kernels this processor runs (the AVX-512BW ones
// on an x86 processor that has them, with the AVX-512VNNI product where it has that too, else the
// AVX2 and PCLMULQDQ ones, the scalar twins everywhere else); Fastest256 the same without the
// AVX-512 tables. Found at the first call; safe to call from
// several threads at once.
const KernelTable& Kernels(KernelChoice choice);

// The tables by the instruction sets they use, so that the twin test and the benchmarks reach every
// table this processor runs. Avx512 holds the AVX2 table's kernels but those that 512-bit vectors
// make faster: the matrix product, its inputs paired side by side and its results put back as whole
// vectors, the byte pairs to words and back, the Base64 encoders and line decoders on a processor
// that has AVX-512VBMI and the CRC-32 on one that has VPCLMULQDQ. Avx512Vnni is the Avx512 table
// with the matrix product by vpdpwssd, on a processor that also has AVX-512VNNI. Wasm128 is the
// table of a WebAssembly build for 128-bit SIMD, the only one such a build has besides the scalar one.
enum class KernelSet { Scalar, Avx2, Avx512, Avx512Vnni, Wasm128 };

// The table of that set, or null where this processor does not run it.
const KernelTable* KernelsOf(KernelSet set);

// True when the processor runs what Avx2Supported asks and AVX-512F and AVX-512BW; always false
// off x86.
bool Avx512Supported();

}  // namespace parcelon
