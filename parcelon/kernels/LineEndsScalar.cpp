// SPDX-License-Identifier: MIT
// Line-end storing, the portable kernel: memchr finds each line feed, memcpy moves the runs.
#include "parcelon/kernels/LineEndsScalar.h"

#include <algorithm>
#include <cstring>

#include "parcelon/kernels/LineGeometry.h"

namespace parcelon::kernels {

LineEndsStored StoreLineEndsScalar(const byte* in, std::size_t length, byte* out, std::size_t room) {
    const byte* p = in;
    const byte* const end = in + length;
    byte* o = out;
    byte* const outEnd = out + room;
    while (p != end) {
        const std::size_t span = std::min(static_cast<std::size_t>(end - p), static_cast<std::size_t>(outEnd - o));
        const auto* lineFeed = static_cast<const byte*>(std::memchr(p, LINE_FEED, span));
        const std::size_t run = lineFeed ? static_cast<std::size_t>(lineFeed - p) : span;
        std::memcpy(o, p, run);
        o += run;
        p += run;
        if (!lineFeed || outEnd - o < 2) break;  // the input ended, or out is (nearly) full
        o[0] = CARRIAGE_RETURN;
        o[1] = LINE_FEED;
        o += 2;
        ++p;
    }
    return {static_cast<std::size_t>(p - in), static_cast<std::size_t>(o - out)};
}

}  // namespace parcelon::kernels
