// SPDX-License-Identifier: MIT
// Line-end storing by AVX2: 32 input bytes a step, a whole Base64 line of 72 characters at once.
#if defined(__x86_64__) || defined(__i386__)
#include "parcelon/kernels/LineEndsAvx2.h"

#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "parcelon/kernels/LineEndsScalar.h"
#include "parcelon/kernels/LineGeometry.h"

namespace parcelon::kernels {

// Each step takes 32 input bytes. Without a line feed they are stored unchanged. With exactly one,
// at k, the bytes before it are blended with the same bytes loaded one place earlier, so that
// byte i > k lands at i + 1, byte k becomes CR and the 33rd stored byte, the last input byte,
// follows; this is the case of text lines, and its next step does not wait for k. With more than
// one, only the part before the first counts, then CR LF, and the next step starts after that line
// feed. A step needs 33 bytes of room (32 stored, then one more byte, or CR LF after at most 31);
// the last bytes go through the scalar kernel, which stops by the same rule. Whole Base64 lines, the
// bulk of every piece, are taken a line at a time first.
__attribute__((target("avx2,bmi,popcnt"))) LineEndsStored StoreLineEndsAvx2(const byte* in, std::size_t length, byte* out,
                                                                      std::size_t room) {
    constexpr std::size_t STEP = 32, STEP_ROOM = STEP + 1;
    static_assert(BASE64_LINE_LENGTH == 40 + STEP, "the three loads of a Base64 line cover it exactly");
    const __m256i lineFeeds = _mm256_set1_epi8(static_cast<char>(LINE_FEED));
    const __m256i carriageReturns = _mm256_set1_epi8(static_cast<char>(CARRIAGE_RETURN));
    const __m256i places = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                                            21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
    const byte* p = in;
    const byte* const end = in + length;
    byte* o = out;
    byte* const outEnd = out + room;
    while (static_cast<std::size_t>(end - p) >= STEP && static_cast<std::size_t>(outEnd - o) >= STEP_ROOM) {
        if (static_cast<std::size_t>(end - p) >= FULL_LINE_WITH_LF &&
            static_cast<std::size_t>(outEnd - o) >= FULL_LINE_WITH_CRLF && p[BASE64_LINE_LENGTH] == LINE_FEED) {
            // A Base64 line: 72 bytes and a line feed, read and written as 32 bytes from the 0th, 32nd
            // and 40th (the last two overlap), when none of the 72 is a line feed.
            const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
            const __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
            const __m256i last = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 40));
            const __m256i feeds = _mm256_or_si256(_mm256_cmpeq_epi8(first, lineFeeds),
                                                  _mm256_or_si256(_mm256_cmpeq_epi8(second, lineFeeds), _mm256_cmpeq_epi8(last, lineFeeds)));
            if (_mm256_testz_si256(feeds, feeds)) {
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), first);
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 32), second);
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 40), last);
                o[BASE64_LINE_LENGTH] = CARRIAGE_RETURN;
                o[BASE64_LINE_LENGTH + 1] = LINE_FEED;
                p += FULL_LINE_WITH_LF;
                o += FULL_LINE_WITH_CRLF;
                continue;
            }
        }
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const unsigned mask = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, lineFeeds)));
        if (mask == 0) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), v);
            p += STEP;
            o += STEP;
            continue;
        }
        const unsigned k = _tzcnt_u32(mask);
        if (_mm_popcnt_u32(mask) == 1 && p != in) {
            const __m256i shifted = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p - 1));  // byte i is p[i - 1]
            const __m256i at = _mm256_set1_epi8(static_cast<char>(k));
            __m256i r = _mm256_blendv_epi8(shifted, v, _mm256_cmpgt_epi8(at, places));
            r = _mm256_blendv_epi8(r, carriageReturns, _mm256_cmpeq_epi8(at, places));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), r);
            o[STEP] = p[STEP - 1];
            p += STEP;
            o += STEP + 1;
            continue;
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), v);
        o[k] = CARRIAGE_RETURN;
        o[k + 1] = LINE_FEED;
        o += k + 2;
        p += k + 1;
    }
    const LineEndsStored tail = StoreLineEndsScalar(p, static_cast<std::size_t>(end - p), o, static_cast<std::size_t>(outEnd - o));
    return {static_cast<std::size_t>(p - in) + tail.consumed, static_cast<std::size_t>(o - out) + tail.stored};
}

}  // namespace parcelon::kernels
#endif
