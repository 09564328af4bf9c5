// SPDX-License-Identifier: MIT
// The word kernels of the dispersal by AVX-512BW, 32 words a step; each gives the bytes of its twin
// in kernels/WordsScalar.h. Built on x86 only.
#pragma once

#include <cstddef>

#include "parcelon/share/Misc.h"

namespace parcelon::kernels {

std::size_t PlainWordsHighFirstAvx512(const byte* data, std::size_t pairs, word16* out);
void BytesHighFirstAvx512(const word16* words, std::size_t count, byte* out);
bool WordsFromHighFirstAvx512(const byte* bytes, std::size_t count, word16* words);
std::size_t PlainSymbolsHighFirstAvx512(const word16* symbols, std::size_t count, byte* out);

}  // namespace parcelon::kernels
