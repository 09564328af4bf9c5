// SPDX-License-Identifier: MIT
// The word kernels of the dispersal, the portable twins: every word is put together from and taken
// apart into its bytes by shifts, so the host's byte order never shows.
#include "parcelon/kernels/WordsScalar.h"

#include <algorithm>

#include "parcelon/kernels/FieldWords.h"

namespace parcelon::kernels {
namespace {

constexpr std::size_t BLOCK = 16;  // the word blocks of the fast twins

inline word16 HighFirstWord(const byte* pair) { return static_cast<word16>(pair[0] << 8 | pair[1]); }

inline void PutHighFirst(word16 word, byte* pair) {
    pair[0] = static_cast<byte>(word >> 8);
    pair[1] = static_cast<byte>(word);
}

}  // namespace

std::size_t PlainWordsHighFirstScalar(const byte* data, std::size_t pairs, word16* out) {
    std::size_t p = 0;
    for (; p + BLOCK <= pairs; p += BLOCK) {
        word16 block[BLOCK];
        bool escaped = false;
        for (std::size_t k = 0; k < BLOCK; ++k) {
            block[k] = HighFirstWord(data + 2 * (p + k));
            escaped |= block[k] >= ESCAPE_SYMBOL;
        }
        if (escaped) break;
        std::copy_n(block, BLOCK, out + p);
    }
    return p;
}

void BytesHighFirstScalar(const word16* words, std::size_t count, byte* out) {
    for (std::size_t k = 0; k < count; ++k) PutHighFirst(words[k], out + 2 * k);
}

void EvaluateLinesScalar(const word16* symbols, std::size_t groups, int outputs, byte* out, std::size_t rowStride) {
    for (std::size_t g = 0; g < groups; ++g) {
        const word32 a = symbols[2 * g], b = symbols[2 * g + 1];
        word32 value = a;
        byte* row = out + 2 * g;
        for (int i = 0; i < outputs; ++i, row += rowStride) {
            value += b;  // a + (i + 1) b; value + b < 2p
            if (value >= PRIME) value -= PRIME;
            PutHighFirst(static_cast<word16>(value), row);
        }
    }
}

bool WordsFromHighFirstScalar(const byte* bytes, std::size_t count, word16* words) {
    bool any = false;
    for (std::size_t k = 0; k < count; ++k) {
        words[k] = HighFirstWord(bytes + 2 * k);
        any |= words[k] >= PRIME;
    }
    return any;
}

std::size_t PlainSymbolsHighFirstScalar(const word16* symbols, std::size_t count, byte* out) {
    std::size_t k = 0;
    for (; k + BLOCK <= count; k += BLOCK) {
        if (std::find(symbols + k, symbols + k + BLOCK, ESCAPE_SYMBOL) != symbols + k + BLOCK) break;
        BytesHighFirstScalar(symbols + k, BLOCK, out + 2 * k);
    }
    return k;
}

}  // namespace parcelon::kernels
