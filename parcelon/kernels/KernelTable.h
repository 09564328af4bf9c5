// SPDX-License-Identifier: MIT
// KernelTable: the kernels that a KernelChoice reaches, one table of function pointers per choice.
#pragma once

#include <cstddef>

#include "parcelon/share/KernelChoice.h"
#include "parcelon/share/Misc.h"

namespace parcelon {

struct LineEndsStored {
    std::size_t consumed;  // bytes of the input translated
    std::size_t stored;    // bytes written to the output
};

// One entry per kernel, named for its shape; codec/Base64Kernels.h, codec/CRC32.h,
// app/LineEndKernels.h, kernels/WordsScalar.h and kernels/FieldMatrixScalar.h say what each does. Every entry of the fast table gives the bytes of the
// same entry of the scalar table, but for the one entry that a table may leave null (see below).
struct KernelTable {
    // Base64 over whole groups of 3 bytes / 4 characters and whole lines of 54 bytes / 72 characters.
    void (*encodeBase64Groups)(const byte* in, std::size_t groups, byte* out);
    void (*encodeBase64Lines)(const byte* in, std::size_t lines, byte* out);
    std::size_t (*decodeBase64Groups)(const byte* in, std::size_t groups, byte* out);
    std::size_t (*decodeBase64Lines)(const byte* in, std::size_t lines, byte* out);
    std::size_t (*base64AlphabetRun)(const byte* in, std::size_t length);
    std::size_t (*gatherBase64Lines)(const byte* in, std::size_t length, std::size_t lines, byte* out, std::size_t& consumed);
    std::size_t (*decodeBase64TextLines)(const byte* in, std::size_t length, std::size_t lines, byte* out, std::size_t& consumed);
    // The CRC-32 register after length more bytes.
    word32 (*crc32Register)(word32 r, const byte* data, std::size_t length);
    // Text stored with every LF as CR LF.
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

// Scalar: the portable twins. Avx2: the fastest kernels this processor runs (the AVX2 and PCLMULQDQ
// ones on an x86 processor that has them, the scalar twins everywhere else), found at the first
// call; safe to call from several threads at once.
const KernelTable& Kernels(KernelChoice choice);

}  // namespace parcelon
