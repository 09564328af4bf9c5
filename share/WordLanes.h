// WordLanes: AVX2 helpers over sixteen 16-bit lanes shared by the dispersal kernels.
#pragma once

#include <immintrin.h>

namespace parcelon {

// Swaps the two bytes of every 16-bit lane: high-first words to little-endian lanes and back.
__attribute__((target("avx2"), always_inline)) inline __m256i SwapWordBytes(__m256i lanes) {
    const __m256i swap = _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 1, 0, 3, 2, 5, 4, 7, 6, 9, 8,
                                          11, 10, 13, 12, 15, 14);
    return _mm256_shuffle_epi8(lanes, swap);
}

// Sixteen high-first words from 32 bytes.
__attribute__((target("avx2"), always_inline)) inline __m256i LoadHighFirstWords(const void* bytes) {
    return SwapWordBytes(_mm256_loadu_si256(static_cast<const __m256i*>(bytes)));
}

}  // namespace parcelon
