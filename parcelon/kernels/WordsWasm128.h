// SPDX-License-Identifier: MIT
// The word kernels by 128-bit WebAssembly SIMD: high-first byte pairs to words and back, eight at a
// time, with the inputs and results of their scalar twins in WordsScalar.h.
#pragma once

#include <cstddef>

#include "parcelon/share/Misc.h"

namespace parcelon::kernels {

#if defined(__wasm_simd128__)
std::size_t PlainWordsHighFirstWasm128(const byte* data, std::size_t pairs, word16* out);
// Reads each vector of words before it stores their bytes, so that out may be words.
void BytesHighFirstWasm128(const word16* words, std::size_t count, byte* out);
// Likewise words may be bytes.
bool WordsFromHighFirstWasm128(const byte* bytes, std::size_t count, word16* words);
std::size_t PlainSymbolsHighFirstWasm128(const word16* symbols, std::size_t count, byte* out);
#endif

}  // namespace parcelon::kernels
