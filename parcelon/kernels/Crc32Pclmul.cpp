// SPDX-License-Identifier: MIT
// CRC-32 by folding with carry-less multiplication; the last bytes go through the sliced kernel.
#if defined(__x86_64__) || defined(__i386__)
#include "parcelon/kernels/Crc32Pclmul.h"

#include <immintrin.h>

#include "parcelon/kernels/Crc32Scalar.h"

namespace parcelon::kernels {
namespace {

__attribute__((target("pclmul,sse4.1"))) inline __m128i Load(const byte* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// x carried 128 bits (or 512, by its constants k) further, plus the next 128 bits.
__attribute__((target("pclmul,sse4.1"))) inline __m128i Fold(__m128i x, __m128i k, __m128i next) {
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x11), _mm_clmulepi64_si128(x, k, 0x00)), next);
}

// The four 128-bit lanes folded into one (constants for 128 bits), then 16 bytes at a time; the
// 128-bit remainder is cut to 64 and then 32 bits, the last step by Barrett reduction with P and
// floor(x^64 / P). Returns the register after the lanes and the first length - length % 16 bytes.
__attribute__((target("pclmul,sse4.1"))) word32 FoldLanes(__m128i x1, __m128i x2, __m128i x3, __m128i x4, const byte* data,
                                                          std::size_t length) {
    const __m128i fold128 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
    const __m128i fold64 = _mm_set_epi64x(0, 0x0163cd6124);
    const __m128i barrett = _mm_set_epi64x(0x01f7011641, 0x01db710641);
    const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);
    x1 = Fold(Fold(Fold(x1, fold128, x2), fold128, x3), fold128, x4);
    for (; length >= 16; data += 16, length -= 16) x1 = Fold(x1, fold128, Load(data));
    // 128 to 64 bits, then to 32 with the low half moved up
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, fold128, 0x10));
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 4), _mm_clmulepi64_si128(_mm_and_si128(x1, low32), fold64, 0x00));
    __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), barrett, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), barrett, 0x00);
    return static_cast<word32>(_mm_extract_epi32(_mm_xor_si128(x1, t), 1));
}

// Folding by carry-less multiplication, for length >= 64: four 128-bit lanes are carried 512 bits
// ahead at a time by multiplying their halves with x^(512+32) and x^(512-32) mod P (bit-reflected),
// then folded as FoldLanes does. Returns the register after the first length - length % 16 bytes.
__attribute__((target("pclmul,sse4.1"))) word32 FoldWhole16(word32 crc, const byte* data, std::size_t length) {
    const __m128i fold512 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
    __m128i x1 = _mm_xor_si128(Load(data), _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i x2 = Load(data + 16), x3 = Load(data + 32), x4 = Load(data + 48);
    data += 64;
    length -= 64;
    for (; length >= 64; data += 64, length -= 64) {
        x1 = Fold(x1, fold512, Load(data));
        x2 = Fold(x2, fold512, Load(data + 16));
        x3 = Fold(x3, fold512, Load(data + 32));
        x4 = Fold(x4, fold512, Load(data + 48));
    }
    return FoldLanes(x1, x2, x3, x4, data, length);
}

}  // namespace

word32 Crc32FoldedLanesPclmul(const byte* lanes, const byte* data, std::size_t length) {
    return FoldLanes(Load(lanes), Load(lanes + 16), Load(lanes + 32), Load(lanes + 48), data, length);
}

word32 Crc32FoldedPclmul(word32 r, const byte* data, std::size_t length) {
    if (length < 64) return Crc32Sliced(r, data, length);
    const std::size_t folded = length - length % 16;
    return Crc32Sliced(FoldWhole16(r, data, folded), data + folded, length - folded);
}

}  // namespace parcelon::kernels
#endif
