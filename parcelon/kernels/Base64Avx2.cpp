// SPDX-License-Identifier: MIT
// Base64 AVX2 kernels: 8 groups (24 bytes, 32 characters) a step, lines as three such steps.
#if defined(__x86_64__) || defined(__i386__)
#include "parcelon/kernels/Base64Avx2.h"

#include <immintrin.h>

#include <bit>
#include <cstring>

#include "parcelon/kernels/Base64Scalar.h"

namespace parcelon::kernels {

namespace {

// 8 groups: 24 bytes in (28 readable), 32 characters out.
__attribute__((target("avx2"))) inline void EncodeEightGroups(const byte* in, byte* out) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 12));
    __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
    // Each 32-bit lane gets the bytes b1 b0 b2 b1 of its group, so its two 16-bit halves hold the
    // bit fields of characters 0-1 and 2-3.
    v = _mm256_shuffle_epi8(v, _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10, 1, 0, 2, 1, 4, 3, 5, 4,
                                                7, 6, 8, 7, 10, 9, 11, 10));
    // Characters 0 and 2 by a high multiply (shift right by 10 and 6), 1 and 3 by a low one (shift
    // left by 8 and 4), each landing in its own byte.
    const __m256i t0 = _mm256_and_si256(v, _mm256_set1_epi32(0x0FC0FC00));
    const __m256i t1 = _mm256_mulhi_epu16(t0, _mm256_set1_epi32(0x04000040));
    const __m256i t2 = _mm256_and_si256(v, _mm256_set1_epi32(0x003F03F0));
    const __m256i t3 = _mm256_mullo_epi16(t2, _mm256_set1_epi32(0x01000010));
    const __m256i indices = _mm256_or_si256(t1, t3);
    // The offset from value to character: 'A' for 0-25, 'a' - 26 for 26-51, '0' - 52 for 52-61,
    // then '+' - 62 and '/' - 63. Values 52-63 map to 1-12 by saturating subtraction of 51, 0-25 to 13.
    __m256i reduced = _mm256_subs_epu8(indices, _mm256_set1_epi8(51));
    const __m256i below26 = _mm256_cmpgt_epi8(_mm256_set1_epi8(26), indices);
    reduced = _mm256_or_si256(reduced, _mm256_and_si256(below26, _mm256_set1_epi8(13)));
    const __m256i offsets = _mm256_setr_epi8('a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                                             '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0, 'a' - 26, '0' - 52,
                                             '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                                             '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0);
    const __m256i text = _mm256_add_epi8(indices, _mm256_shuffle_epi8(offsets, reduced));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), text);
}

}  // namespace

__attribute__((target("avx2"))) void EncodeBase64GroupsAvx2(const byte* in, std::size_t groups, byte* out) {
    std::size_t g = 0;
    for (; 3 * (groups - g) >= 28; g += 8, in += 24, out += 32) EncodeEightGroups(in, out);  // 28 bytes readable
    EncodeBase64GroupsScalar(in, groups - g, out);
}

namespace {

// The line end after a line's 72 characters, LF or CR LF; returns its length.
inline std::size_t EndLine(byte* end, bool stored) {
    if (!stored) {
        end[0] = LINE_FEED;
        return 1;
    }
    end[0] = CARRIAGE_RETURN;
    end[1] = LINE_FEED;
    return 2;
}

// Each line is three blocks of 8 groups; the third reads 28 bytes from its 48th and writes 32
// characters from its 64th, of which 8 belong to the line, so it runs only where the next line
// follows in both buffers; the last line is encoded without it.
__attribute__((target("avx2"))) inline void EncodeLines(const byte* in, std::size_t lines, byte* out, bool stored) {
    for (std::size_t l = 0; l + 1 < lines; ++l, in += FULL_LINE_DATA) {
        EncodeEightGroups(in, out);
        EncodeEightGroups(in + 24, out + 32);
        EncodeEightGroups(in + 48, out + 64);
        out += BASE64_LINE_LENGTH + EndLine(out + BASE64_LINE_LENGTH, stored);
    }
    if (lines != 0) {
        EncodeBase64GroupsAvx2(in, BASE64_LINE_LENGTH / 4, out);
        EndLine(out + BASE64_LINE_LENGTH, stored);
    }
}

}  // namespace

__attribute__((target("avx2"))) void EncodeBase64LinesAvx2(const byte* in, std::size_t lines, byte* out) {
    EncodeLines(in, lines, out, false);
}

__attribute__((target("avx2"))) void EncodeBase64StoredLinesAvx2(const byte* in, std::size_t lines, byte* out) {
    EncodeLines(in, lines, out, true);
}

namespace {

// Nonzero in the bytes of text that are not alphabet characters.
__attribute__((target("avx2"))) inline __m256i NonAlphabet(__m256i text) {
    const __m256i highNibbles = _mm256_and_si256(_mm256_srli_epi32(text, 4), _mm256_set1_epi8(0x0F));
    const __m256i lowNibbles = _mm256_and_si256(text, _mm256_set1_epi8(0x0F));
    // A character is an alphabet character exactly when the classes of its two nibbles share no bit:
    // high nibble 2 allows low 11 and 15 ('+', '/'), 3 allows 0-9, 4 and 6 allow 1-15, 5 and 7 allow
    // 0-10; every other high nibble carries the bit 0x10 that every low nibble has.
    const __m256i lowClasses = _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B,
                                                0x1B, 0x1B, 0x1A, 0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                                                0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
    const __m256i highClasses = _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10,
                                                 0x10, 0x10, 0x10, 0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10,
                                                 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
    const __m256i lo = _mm256_shuffle_epi8(lowClasses, lowNibbles);
    const __m256i hi = _mm256_shuffle_epi8(highClasses, highNibbles);
    return _mm256_and_si256(lo, hi);
}

// 8 groups: 32 characters in, 24 bytes out; false (and nothing written) when a character has no value.
__attribute__((target("avx2"))) inline bool DecodeEightGroups(const byte* in, byte* out) {
    const __m256i text = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
    const __m256i nonAlphabet = NonAlphabet(text);
    if (!_mm256_testz_si256(nonAlphabet, nonAlphabet)) return false;
    const __m256i highNibbles = _mm256_and_si256(_mm256_srli_epi32(text, 4), _mm256_set1_epi8(0x0F));
    // value = character + offset by high nibble: '+' + 19, digits + 4, upper case - 65, lower case
    // - 71; '/' (high nibble 2, shifted to index 1 by its equality mask of -1) + 16.
    const __m256i isSlash = _mm256_cmpeq_epi8(text, _mm256_set1_epi8('/'));
    const __m256i offsets = _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 19, 4, -65, -65,
                                             -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i values = _mm256_add_epi8(text, _mm256_shuffle_epi8(offsets, _mm256_add_epi8(isSlash, highNibbles)));
    // a b c d (6 bits each) -> (a << 6 | b) and (c << 6 | d) -> (a b) << 12 | (c d): 24 bits a lane.
    const __m256i pairs = _mm256_maddubs_epi16(values, _mm256_set1_epi32(0x01400140));
    const __m256i groups = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
    // The three bytes of each lane, high first, packed to the front of each half, then the halves joined.
    const __m256i packed = _mm256_shuffle_epi8(groups, _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1,
                                                                         -1, 2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1,
                                                                         -1, -1, -1));
    const __m256i joined = _mm256_permutevar8x32_epi32(packed, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(joined));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16), _mm256_extracti128_si256(joined, 1));
    return true;
}

}  // namespace

__attribute__((target("avx2"))) std::size_t DecodeBase64GroupsAvx2(const byte* in, std::size_t groups, byte* out) {
    std::size_t g = 0;
    for (; g + 8 <= groups; g += 8, in += 32, out += 24)
        if (!DecodeEightGroups(in, out)) break;
    return g + DecodeBase64GroupsScalar(in, groups - g, out);
}

namespace {

// Characters 40..71 decode to bytes 30..53, the last 8 groups; the 6 already decoded come out the
// same. A line that fails is left to the scalar kernel, which finds where it stops.
struct DecodeLine {
    __attribute__((target("avx2"), always_inline)) static bool Take(const byte* line, byte* out) {
        if (DecodeEightGroups(line, out) && DecodeEightGroups(line + 32, out + 24) && DecodeEightGroups(line + 40, out + 30))
            return true;
        return DecodeBase64GroupsScalar(line, 18, out) == 18;
    }
};

}  // namespace

__attribute__((target("avx2"))) std::size_t DecodeBase64LinesAvx2(const byte* in, std::size_t lines, byte* out) {
    std::size_t l = 0;
    for (; l < lines; ++l, in += 73, out += 54)
        if (in[72] != LINE_FEED || !DecodeLine::Take(in, out)) break;
    return l;
}

__attribute__((target("avx2"))) std::size_t Base64AlphabetRunAvx2(const byte* in, std::size_t length) {
    std::size_t i = 0;
    for (; i + 32 <= length; i += 32) {
        const __m256i nonAlphabet = NonAlphabet(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i)));
        const auto alphabet =
            static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(nonAlphabet, _mm256_setzero_si256())));
        if (alphabet != 0xFFFFFFFFu) return i + static_cast<std::size_t>(std::countr_one(alphabet));
    }
    return i + Base64AlphabetRunScalar(in + i, length - i);
}

namespace {

// The loop of the AVX2 kernels over full lines: Line::Take(line, out) handles the 72 characters of
// one line and writes OUT_STEP bytes, or says it could not; the loop stops at the first line that
// is not whole in the input (with its line end) or that Take refuses.
template <std::size_t OUT_STEP, typename Line>
__attribute__((target("avx2"))) std::size_t FullLinesAvx2(const byte* in, std::size_t length, std::size_t lines, byte* out,
                                                          std::size_t& consumed) {
    std::size_t l = 0, at = 0;
    for (; l < lines; ++l, out += OUT_STEP) {
        const std::size_t withEnd = FullLineWithEnd(in + at, length - at);
        if (withEnd == 0 || !Line::Take(in + at, out)) break;
        at += withEnd;
    }
    consumed = at;
    return l;
}

// A line is read and written as 32 characters from its 0th, 32nd and 40th: the last two overlap.
struct GatherLine {
    __attribute__((target("avx2"), always_inline)) static bool Take(const byte* line, byte* out) {
        const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line));
        const __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line + 32));
        const __m256i last = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line + 40));
        const __m256i nonAlphabet = _mm256_or_si256(NonAlphabet(first), _mm256_or_si256(NonAlphabet(second), NonAlphabet(last)));
        if (!_mm256_testz_si256(nonAlphabet, nonAlphabet)) return false;
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), first);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), second);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 40), last);
        out[72] = LINE_FEED;
        return true;
    }
};

}  // namespace

__attribute__((target("avx2"))) std::size_t GatherBase64LinesAvx2(const byte* in, std::size_t length, std::size_t lines, byte* out,
                                                            std::size_t& consumed) {
    return FullLinesAvx2<73, GatherLine>(in, length, lines, out, consumed);
}

__attribute__((target("avx2"))) std::size_t DecodeBase64TextLinesAvx2(const byte* in, std::size_t length, std::size_t lines, byte* out,
                                                                std::size_t& consumed) {
    return FullLinesAvx2<54, DecodeLine>(in, length, lines, out, consumed);
}

}  // namespace parcelon::kernels
#endif
