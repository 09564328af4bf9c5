// SPDX-License-Identifier: MIT
// Base64 encoding by AVX-512VBMI: the bytes of 16 groups spread by one byte permutation, their
// 6-bit fields picked by one multishift and looked up in the alphabet by another permutation.
#if defined(__x86_64__) || defined(__i386__)
#include "parcelon/kernels/Base64Avx512.h"

// GCC 12's 512-bit permutations and multishift pass an undefined vector as the source of lanes that
// their all-ones mask never takes, and then warn that it may be used uninitialized.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include <cstdint>

#include "parcelon/kernels/Base64Alphabet.h"
#include "parcelon/kernels/Base64Scalar.h"
#include "parcelon/kernels/LineGeometry.h"

#define PARCELON_VBMI __attribute__((target("avx512f,avx512bw,avx512vbmi")))
#define PARCELON_VBMI_INLINE __attribute__((target("avx512f,avx512bw,avx512vbmi"), always_inline)) inline

namespace parcelon::kernels {
namespace {

// The low `bytes` bits set: the lanes a masked load or store of that many bytes touches.
inline __mmask64 FirstBytes(std::size_t bytes) { return bytes >= 64 ? ~__mmask64{0} : (__mmask64{1} << bytes) - 1; }

// `groups` groups (at most 16) of 3 bytes from in as 4 characters each at out. Only the 3 * groups
// bytes of the input are read and only the 4 * groups characters written: the masked loads and
// stores leave the other lanes alone, and fault on none of them.
PARCELON_VBMI_INLINE void EncodeGroups(const byte* in, std::size_t groups, byte* out) {
    // 32-bit lane g gets the bytes b1 b0 b2 b1 of group g (low byte first), so that its low 16 bits
    // are b0 b1 and its high 16 bits b1 b2, each high first.
    alignas(64) static constexpr std::int8_t SPREAD[64] = {
        1,  0,  2,  1,  4,  3,  5,  4,  7,  6,  8,  7,  10, 9,  11, 10, 13, 12, 14, 13, 16, 15,
        17, 16, 19, 18, 20, 19, 22, 21, 23, 22, 25, 24, 26, 25, 28, 27, 29, 28, 31, 30, 32, 31,
        34, 33, 35, 34, 37, 36, 38, 37, 40, 39, 41, 40, 43, 42, 44, 43, 46, 45, 47, 46};
    // Character 0 is bits 10-15 of the lane (the top six of b0), character 1 bits 4-9, character 2
    // bits 22-27 and character 3 bits 16-21; 32 more for the second lane of each 64-bit unit. The
    // multishift takes 8 bits from each offset, and the lookup reads only their low 6.
    const __m512i fields = _mm512_set1_epi64(0x3036242A1016040A);  // offsets 10, 4, 22, 16, 42, 36, 54, 48
    const __m512i bytes = _mm512_maskz_loadu_epi8(FirstBytes(3 * groups), in);
    const __m512i spread = _mm512_permutexvar_epi8(_mm512_load_si512(SPREAD), bytes);
    const __m512i values = _mm512_multishift_epi64_epi8(fields, spread);
    const __m512i alphabet = _mm512_loadu_si512(BASE64_ALPHABET.data());
    _mm512_mask_storeu_epi8(out, FirstBytes(4 * groups), _mm512_permutexvar_epi8(values, alphabet));
}

}  // namespace

// One group alone, as the encoder hands those between its whole lines, is quicker by the table of
// the scalar twin than by the masks and the permutations.
PARCELON_VBMI void EncodeBase64GroupsAvx512(const byte* in, std::size_t groups, byte* out) {
    if (groups == 1) {
        EncodeBase64GroupsScalar(in, groups, out);
        return;
    }
    for (; groups >= 16; groups -= 16, in += 48, out += 64) EncodeGroups(in, 16, out);
    if (groups != 0) EncodeGroups(in, groups, out);
}

// A line's 18 groups as groups 0-15 and groups 2-17, whose characters 8-71 overlap the first
// step's 8-63 with the same characters.
PARCELON_VBMI void EncodeBase64LinesAvx512(const byte* in, std::size_t lines, byte* out) {
    for (std::size_t l = 0; l < lines; ++l, in += FULL_LINE_DATA, out += FULL_LINE_WITH_LF) {
        EncodeGroups(in, 16, out);
        EncodeGroups(in + 6, 16, out + 8);
        out[BASE64_LINE_LENGTH] = LINE_FEED;
    }
}

}  // namespace parcelon::kernels
#endif
