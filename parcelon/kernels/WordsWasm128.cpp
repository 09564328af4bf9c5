// SPDX-License-Identifier: MIT
// The word kernels by 128-bit WebAssembly SIMD; empty in any other build. WebAssembly is little
// endian: a high-first pair loaded as a 16-bit lane has its bytes the wrong way round, and one
// swap of every lane's two bytes turns pairs into words and words into pairs.
#include "parcelon/kernels/WordsWasm128.h"

#if defined(__wasm_simd128__)
#include <wasm_simd128.h>

#include "parcelon/kernels/FieldWords.h"
#include "parcelon/kernels/WordsScalar.h"

namespace parcelon::kernels {
namespace {

constexpr std::size_t LANES = 8;
constexpr std::size_t BLOCK = 16;  // the word blocks of the scalar twins

v128_t SwapPairs(v128_t v) { return wasm_i8x16_shuffle(v, v, 1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14); }

}  // namespace

std::size_t PlainWordsHighFirstWasm128(const byte* data, std::size_t pairs, word16* out) {
    std::size_t p = 0;
    for (; p + BLOCK <= pairs; p += BLOCK) {
        const v128_t a = SwapPairs(wasm_v128_load(data + 2 * p)), b = SwapPairs(wasm_v128_load(data + 2 * p + 2 * LANES));
        const v128_t escaped = wasm_v128_or(wasm_u16x8_ge(a, wasm_i16x8_splat(static_cast<short>(ESCAPE_SYMBOL))),
                                            wasm_u16x8_ge(b, wasm_i16x8_splat(static_cast<short>(ESCAPE_SYMBOL))));
        if (wasm_v128_any_true(escaped)) break;
        wasm_v128_store(out + p, a);
        wasm_v128_store(out + p + LANES, b);
    }
    return p;
}

void BytesHighFirstWasm128(const word16* words, std::size_t count, byte* out) {
    std::size_t k = 0;
    for (; k + LANES <= count; k += LANES) wasm_v128_store(out + 2 * k, SwapPairs(wasm_v128_load(words + k)));
    BytesHighFirstScalar(words + k, count - k, out + 2 * k);
}

bool WordsFromHighFirstWasm128(const byte* bytes, std::size_t count, word16* words) {
    v128_t above = wasm_i16x8_splat(0);
    std::size_t k = 0;
    for (; k + LANES <= count; k += LANES) {
        const v128_t w = SwapPairs(wasm_v128_load(bytes + 2 * k));
        above = wasm_v128_or(above, wasm_u16x8_ge(w, wasm_i16x8_splat(static_cast<short>(PRIME))));
        wasm_v128_store(words + k, w);
    }
    const bool rest = WordsFromHighFirstScalar(bytes + 2 * k, count - k, words + k);
    return wasm_v128_any_true(above) || rest;
}

std::size_t PlainSymbolsHighFirstWasm128(const word16* symbols, std::size_t count, byte* out) {
    const v128_t escape = wasm_i16x8_splat(static_cast<short>(ESCAPE_SYMBOL));
    std::size_t k = 0;
    for (; k + BLOCK <= count; k += BLOCK) {
        const v128_t a = wasm_v128_load(symbols + k), b = wasm_v128_load(symbols + k + LANES);
        if (wasm_v128_any_true(wasm_v128_or(wasm_i16x8_eq(a, escape), wasm_i16x8_eq(b, escape)))) break;
        wasm_v128_store(out + 2 * k, SwapPairs(a));
        wasm_v128_store(out + 2 * k + 2 * LANES, SwapPairs(b));
    }
    return k;
}

}  // namespace parcelon::kernels
#endif
