// SPDX-License-Identifier: MIT
// The word kernels of the dispersal by AVX-512BW: whole steps of 32 words in the lanes, the rest
// (fewer than 32 words, or from the step that holds an escape on) through the AVX2 kernels, which
// keep the blocks of 16 that the results are counted in.
#if defined(__x86_64__) || defined(__i386__)
#include "parcelon/kernels/WordsAvx512.h"

#include <immintrin.h>

#include "parcelon/kernels/FieldWords.h"
#include "parcelon/kernels/WordsAvx2.h"

#define PARCELON_AVX512 __attribute__((target("avx512f,avx512bw")))
#define PARCELON_AVX512_INLINE __attribute__((target("avx512f,avx512bw"), always_inline)) inline

namespace parcelon::kernels {
namespace {

// Swaps the two bytes of every 16-bit lane: high-first words to little-endian lanes and back.
PARCELON_AVX512_INLINE __m512i SwapWordBytes(__m512i lanes) {
    const __m512i swap = _mm512_set4_epi32(0x0E0F0C0D, 0x0A0B0809, 0x06070405, 0x02030001);
    return _mm512_shuffle_epi8(lanes, swap);
}

}  // namespace

PARCELON_AVX512 std::size_t PlainWordsHighFirstAvx512(const byte* data, std::size_t pairs, word16* out) {
    const __m512i escape = _mm512_set1_epi16(static_cast<short>(ESCAPE_SYMBOL));
    std::size_t p = 0;
    for (; p + 32 <= pairs; p += 32) {
        const __m512i words = SwapWordBytes(_mm512_loadu_si512(data + 2 * p));
        if (_mm512_cmpge_epu16_mask(words, escape) != 0) break;
        _mm512_storeu_si512(out + p, words);
    }
    return p + PlainWordsHighFirstAvx2(data + 2 * p, pairs - p, out + p);
}

PARCELON_AVX512 void BytesHighFirstAvx512(const word16* words, std::size_t count, byte* out) {
    std::size_t k = 0;
    for (; k + 32 <= count; k += 32) _mm512_storeu_si512(out + 2 * k, SwapWordBytes(_mm512_loadu_si512(words + k)));
    BytesHighFirstAvx2(words + k, count - k, out + 2 * k);
}

PARCELON_AVX512 bool WordsFromHighFirstAvx512(const byte* bytes, std::size_t count, word16* words) {
    const __m512i largest = _mm512_set1_epi16(static_cast<short>(PRIME - 1));
    __mmask32 outside = 0;
    std::size_t k = 0;
    for (; k + 32 <= count; k += 32) {
        const __m512i w = SwapWordBytes(_mm512_loadu_si512(bytes + 2 * k));
        _mm512_storeu_si512(words + k, w);
        outside |= _mm512_cmpgt_epu16_mask(w, largest);  // w > 65520
    }
    return WordsFromHighFirstAvx2(bytes + 2 * k, count - k, words + k) || outside != 0;
}

PARCELON_AVX512 std::size_t PlainSymbolsHighFirstAvx512(const word16* symbols, std::size_t count, byte* out) {
    const __m512i escape = _mm512_set1_epi16(static_cast<short>(ESCAPE_SYMBOL));
    std::size_t k = 0;
    for (; k + 32 <= count; k += 32) {
        const __m512i s = _mm512_loadu_si512(symbols + k);
        if (_mm512_cmpeq_epi16_mask(s, escape) != 0) break;
        _mm512_storeu_si512(out + 2 * k, SwapWordBytes(s));
    }
    return k + PlainSymbolsHighFirstAvx2(symbols + k, count - k, out + 2 * k);
}

}  // namespace parcelon::kernels
#endif
