// SPDX-License-Identifier: MIT
// The word kernels of the dispersal, the portable twins: high-first byte pairs to words and back,
// the lines of two-symbol groups, and the plain runs before an escape symbol.
#pragma once

#include <cstddef>

#include "parcelon/share/Misc.h"

namespace parcelon::kernels {

// Byte pairs as words, first byte high, in whole blocks of 16 up to the first block that holds a
// word of 65520 or more; returns the number of words written.
std::size_t PlainWordsHighFirstScalar(const byte* data, std::size_t pairs, word16* out);

// Words as bytes, high byte first: out[2k] = words[k] >> 8, out[2k + 1] = its low byte.
void BytesHighFirstScalar(const word16* words, std::size_t count, byte* out);

// Groups of two symbols (a, b), a + b x at x = 1 .. outputs: output i's value for group g, high byte
// first, at out + i * rowStride + 2g. Symbols are field elements.
void EvaluateLinesScalar(const word16* symbols, std::size_t groups, int outputs, byte* out, std::size_t rowStride);

// Words from high-first byte pairs; true when any of them is above 65520, no field element.
bool WordsFromHighFirstScalar(const byte* bytes, std::size_t count, word16* words);

// Symbols as high-first bytes in whole blocks of 16 up to the first block that holds the escape
// symbol 65520; returns the number of symbols written.
std::size_t PlainSymbolsHighFirstScalar(const word16* symbols, std::size_t count, byte* out);

}  // namespace parcelon::kernels
