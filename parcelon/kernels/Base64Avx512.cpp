// SPDX-License-Identifier: MIT
// Base64 by AVX-512VBMI. Encoding: the bytes of 16 groups spread by one byte permutation, their
// 6-bit fields picked by one multishift and looked up in the alphabet by another permutation.
// Decoding: 64 characters' values looked up by one two-table permutation, joined by two
// multiply-adds and gathered by one more permutation.
#if defined(__x86_64__) || defined(__i386__)
#include "parcelon/kernels/Base64Avx512.h"

// GCC 12's 512-bit permutations and multishift pass an undefined vector as the source of lanes that
// their all-ones mask never takes, and then warn that it may be used uninitialized.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include <array>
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

PARCELON_VBMI void EncodeBase64StoredLinesAvx512(const byte* in, std::size_t lines, byte* out) {
    for (std::size_t l = 0; l < lines; ++l, in += FULL_LINE_DATA, out += FULL_LINE_WITH_CRLF) {
        EncodeGroups(in, 16, out);
        EncodeGroups(in + 6, 16, out + 8);
        out[BASE64_LINE_LENGTH] = CARRIAGE_RETURN;
        out[BASE64_LINE_LENGTH + 1] = LINE_FEED;
    }
}

namespace {

// The values of the characters 0..127 (kernels/Base64Alphabet.h), NO_BASE64_VALUE for the others:
// the two halves of the table that one two-source byte permutation looks up.
alignas(64) constexpr auto LOW_VALUES = [] {
    std::array<byte, 128> values{};
    for (std::size_t c = 0; c < values.size(); ++c) values[c] = BASE64_VALUES[c];
    return values;
}();

// 64 characters at in as 48 bytes at out; false, and nothing written, when any of them is no
// alphabet character: its value, or the character itself (128..255), has the high bit set.
PARCELON_VBMI_INLINE bool DecodeSixteenGroups(const byte* in, byte* out) {
    // Lane g's three bytes, high first, from the 24 bits that the two multiply-adds leave in it.
    alignas(64) static constexpr std::int8_t GATHER[64] = {
        2,  1,  0,  6,  5,  4,  10, 9,  8,  14, 13, 12, 18, 17, 16, 22, 21, 20, 26, 25, 24, 30,
        29, 28, 34, 33, 32, 38, 37, 36, 42, 41, 40, 46, 45, 44, 50, 49, 48, 54, 53, 52, 58, 57,
        56, 62, 61, 60, 0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0};
    const __m512i text = _mm512_loadu_si512(in);
    const __m512i values = _mm512_permutex2var_epi8(_mm512_load_si512(LOW_VALUES.data()), text,
                                                    _mm512_load_si512(LOW_VALUES.data() + 64));
    if (_mm512_movepi8_mask(_mm512_or_si512(values, text)) != 0) return false;
    // a b c d (6 bits each) -> (a << 6 | b) and (c << 6 | d) -> (a b) << 12 | (c d): 24 bits a lane.
    const __m512i pairs = _mm512_maddubs_epi16(values, _mm512_set1_epi32(0x01400140));
    const __m512i groups = _mm512_madd_epi16(pairs, _mm512_set1_epi32(0x00011000));
    _mm512_mask_storeu_epi8(out, FirstBytes(48), _mm512_permutexvar_epi8(_mm512_load_si512(GATHER), groups));
    return true;
}

// A line's 72 characters as characters 0-63 and 8-71, whose bytes 6-47 overlap the first step's
// with the same bytes. A line that fails is left to the scalar twin, which finds where it stops.
PARCELON_VBMI_INLINE bool DecodeLine(const byte* line, byte* out) {
    if (DecodeSixteenGroups(line, out) && DecodeSixteenGroups(line + 8, out + 6)) return true;
    return DecodeBase64GroupsScalar(line, 18, out) == 18;
}

}  // namespace

PARCELON_VBMI std::size_t DecodeBase64LinesAvx512(const byte* in, std::size_t lines, byte* out) {
    std::size_t l = 0;
    for (; l < lines; ++l, in += FULL_LINE_WITH_LF, out += FULL_LINE_DATA)
        if (in[BASE64_LINE_LENGTH] != LINE_FEED || !DecodeLine(in, out)) break;
    return l;
}

PARCELON_VBMI std::size_t DecodeBase64TextLinesAvx512(const byte* in, std::size_t length, std::size_t lines, byte* out,
                                                      std::size_t& consumed) {
    std::size_t l = 0, at = 0;
    for (; l < lines; ++l, out += FULL_LINE_DATA) {
        const std::size_t withEnd = FullLineWithEnd(in + at, length - at);
        if (withEnd == 0 || !DecodeLine(in + at, out)) break;
        at += withEnd;
    }
    consumed = at;
    return l;
}

}  // namespace parcelon::kernels
#endif
