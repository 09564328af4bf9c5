// SPDX-License-Identifier: MIT
// CRC-32 by folding four 512-bit registers with VPCLMULQDQ; the lanes they end with go through the
// 128-bit fold and the last bytes through the sliced kernel.
#if defined(__x86_64__) || defined(__i386__)
#include "parcelon/kernels/Crc32Avx512.h"

#include <immintrin.h>

#include "parcelon/kernels/Crc32Pclmul.h"
#include "parcelon/kernels/Crc32Scalar.h"

#define PARCELON_VPCLMUL __attribute__((target("avx512f,avx512bw,vpclmulqdq")))
#define PARCELON_VPCLMUL_INLINE __attribute__((target("avx512f,avx512bw,vpclmulqdq"), always_inline)) inline

namespace parcelon::kernels {
namespace {

PARCELON_VPCLMUL_INLINE __m512i Load(const byte* p) { return _mm512_loadu_si512(p); }

// Each 128-bit lane of x carried as far as the constants k say, plus the next 512 bits: the lane's
// high half times k's high half, its low half times k's low half, and the next bits, added (xor).
PARCELON_VPCLMUL_INLINE __m512i Fold(__m512i x, __m512i k, __m512i next) {
    return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(x, k, 0x11), _mm512_clmulepi64_epi128(x, k, 0x00), next, 0x96);
}

// For length >= 256: four registers of four lanes each are carried 2048 bits ahead at a time, by
// x^(2048-32) and x^(2048+32) mod P (bit-reflected, as the 128-bit fold's constants for 512 bits),
// then folded into one register 512 bits at a time and 64 bytes at a time; its lanes, 16 bytes
// apart, are the four lanes of the 128-bit fold, which takes the rest.
PARCELON_VPCLMUL word32 FoldWhole16(word32 crc, const byte* data, std::size_t length) {
    // every lane the same constants, the high half's first
    const __m512i fold2048 = _mm512_set_epi64(0x01322d1430, 0x011542778a, 0x01322d1430, 0x011542778a, 0x01322d1430, 0x011542778a,
                                              0x01322d1430, 0x011542778a);
    const __m512i fold512 = _mm512_set_epi64(0x01c6e41596, 0x0154442bd4, 0x01c6e41596, 0x0154442bd4, 0x01c6e41596, 0x0154442bd4,
                                             0x01c6e41596, 0x0154442bd4);
    __m512i z1 = _mm512_xor_si512(Load(data), _mm512_zextsi128_si512(_mm_cvtsi32_si128(static_cast<int>(crc))));
    __m512i z2 = Load(data + 64), z3 = Load(data + 128), z4 = Load(data + 192);
    data += 256;
    length -= 256;
    for (; length >= 256; data += 256, length -= 256) {
        z1 = Fold(z1, fold2048, Load(data));
        z2 = Fold(z2, fold2048, Load(data + 64));
        z3 = Fold(z3, fold2048, Load(data + 128));
        z4 = Fold(z4, fold2048, Load(data + 192));
    }
    z1 = Fold(Fold(Fold(z1, fold512, z2), fold512, z3), fold512, z4);
    for (; length >= 64; data += 64, length -= 64) z1 = Fold(z1, fold512, Load(data));
    alignas(64) byte lanes[64];
    _mm512_store_si512(lanes, z1);
    return Crc32FoldedLanesPclmul(lanes, data, length);
}

}  // namespace

word32 Crc32FoldedAvx512(word32 r, const byte* data, std::size_t length) {
    if (length < 256) return Crc32FoldedPclmul(r, data, length);
    const std::size_t folded = length - length % 16;
    return Crc32Sliced(FoldWhole16(r, data, folded), data + folded, length - folded);
}

}  // namespace parcelon::kernels
#endif
