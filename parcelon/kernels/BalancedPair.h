// SPDX-License-Identifier: MIT
// BalancedPair: the form in which the kernel table's field-matrix entries take their elements, two
// balanced elements to a 32-bit unit; FieldMatrix keeps its rows in it and pairs some inputs itself.
#pragma once

#include <cstdint>

#include "parcelon/kernels/FieldWords.h"
#include "parcelon/share/Misc.h"

namespace parcelon::kernels {

// A word16 (any value) in balanced form, -32760..32760: w - p above 32760, which in 16-bit
// arithmetic is w + 15 (w - 65521 = w + 15 - 65536); words 65521..65535 thus become their residues
// 0..14. Balanced elements multiply in pairs exactly: |a * b + c * d| <= 2 * 32760^2 < 2^31.
constexpr std::int16_t Balanced(word16 w) { return static_cast<std::int16_t>(w > 32760 ? w + 15 : w); }

// Two balanced elements in one 32-bit unit: low in the low half, high in the high half.
constexpr word32 BalancedPair(word16 low, word16 high) {
    return static_cast<word16>(Balanced(low)) | word32{static_cast<word16>(Balanced(high))} << 16;
}

// x mod p in 0..p-1 for a sum of balanced products, of any sign.
inline word16 ReduceSigned(std::int64_t x) {
    const std::int64_t r = x % PRIME;  // -p < r < p
    return static_cast<word16>(r < 0 ? r + PRIME : r);
}

}  // namespace parcelon::kernels
