// SPDX-License-Identifier: MIT
// The word kernels of the dispersal by AVX2: whole blocks of 16 words in the lanes, the last words
// through the scalar twins.
#if defined(__x86_64__) || defined(__i386__)
#include "parcelon/kernels/WordsAvx2.h"

#include <immintrin.h>

#include "parcelon/kernels/FieldWords.h"
#include "parcelon/kernels/WordLanesAvx2.inc"
#include "parcelon/kernels/WordsScalar.h"

namespace parcelon::kernels {
namespace {

// (v + b) mod p for v, b in 0..p-1: v + b when v < p - b, else v - (p - b), which cannot wrap.
__attribute__((target("avx2"), always_inline)) inline __m256i AddModLanes(__m256i v, __m256i b, __m256i pMinusB) {
    const __m256i wraps = _mm256_cmpeq_epi16(_mm256_max_epu16(v, pMinusB), v);  // v >= p - b
    return _mm256_blendv_epi8(_mm256_add_epi16(v, b), _mm256_sub_epi16(v, pMinusB), wraps);
}

}  // namespace

__attribute__((target("avx2"))) std::size_t PlainWordsHighFirstAvx2(const byte* data, std::size_t pairs, word16* out) {
    const __m256i escape = _mm256_set1_epi16(static_cast<short>(ESCAPE_SYMBOL));
    std::size_t p = 0;
    for (; p + 16 <= pairs; p += 16) {
        const __m256i words = LoadHighFirstWords(data + 2 * p);
        const __m256i escaped = _mm256_cmpeq_epi16(_mm256_max_epu16(words, escape), words);  // word >= 65520
        if (!_mm256_testz_si256(escaped, escaped)) break;
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + p), words);
    }
    return p;
}

__attribute__((target("avx2"))) void BytesHighFirstAvx2(const word16* words, std::size_t count, byte* out) {
    std::size_t k = 0;
    for (; k + 16 <= count; k += 16)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * k),
                            SwapWordBytes(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(words + k))));
    BytesHighFirstScalar(words + k, count - k, out + 2 * k);
}

// The values at x = 1, 2, ... follow by adding b each time.
__attribute__((target("avx2"))) void EvaluateLinesAvx2(const word16* symbols, std::size_t groups, int outputs, byte* out,
                                                      std::size_t rowStride) {
    const __m256i low = _mm256_set1_epi32(0xFFFF);
    const __m256i prime = _mm256_set1_epi16(static_cast<short>(PRIME));
    std::size_t g = 0;
    for (; g + 16 <= groups; g += 16) {
        const __m256i x0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(symbols + 2 * g));
        const __m256i x1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(symbols + 2 * g + 16));
        // packus works within each 128-bit half, so the groups come out as [0..3, 8..11 | 4..7, 12..15].
        const __m256i a = _mm256_permute4x64_epi64(
            _mm256_packus_epi32(_mm256_and_si256(x0, low), _mm256_and_si256(x1, low)), 0xD8);
        const __m256i b = _mm256_permute4x64_epi64(_mm256_packus_epi32(_mm256_srli_epi32(x0, 16), _mm256_srli_epi32(x1, 16)), 0xD8);
        const __m256i pMinusB = _mm256_sub_epi16(prime, b);
        __m256i v = a;
        byte* row = out + 2 * g;
        for (int i = 0; i < outputs; ++i, row += rowStride) {
            v = AddModLanes(v, b, pMinusB);  // the value at x = i + 1
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(row), SwapWordBytes(v));
        }
    }
    EvaluateLinesScalar(symbols + 2 * g, groups - g, outputs, out + 2 * g, rowStride);
}

__attribute__((target("avx2"))) bool WordsFromHighFirstAvx2(const byte* bytes, std::size_t count, word16* words) {
    const __m256i largest = _mm256_set1_epi16(static_cast<short>(PRIME - 1));
    __m256i outside = _mm256_setzero_si256();
    std::size_t k = 0;
    for (; k + 16 <= count; k += 16) {
        const __m256i w = LoadHighFirstWords(bytes + 2 * k);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(words + k), w);
        outside = _mm256_or_si256(outside, _mm256_xor_si256(_mm256_min_epu16(w, largest), w));  // nonzero where w > 65520
    }
    const bool any = !_mm256_testz_si256(outside, outside);
    return WordsFromHighFirstScalar(bytes + 2 * k, count - k, words + k) || any;
}

__attribute__((target("avx2"))) std::size_t PlainSymbolsHighFirstAvx2(const word16* symbols, std::size_t count, byte* out) {
    const __m256i escape = _mm256_set1_epi16(static_cast<short>(ESCAPE_SYMBOL));
    std::size_t k = 0;
    for (; k + 16 <= count; k += 16) {
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(symbols + k));
        const __m256i escaped = _mm256_cmpeq_epi16(s, escape);
        if (!_mm256_testz_si256(escaped, escaped)) break;
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * k), SwapWordBytes(s));
    }
    return k;
}

}  // namespace parcelon::kernels
#endif
