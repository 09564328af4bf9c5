// SPDX-License-Identifier: MIT
// The Base64 line decoders by 128-bit WebAssembly SIMD; empty in any other build.
#include "parcelon/kernels/Base64Wasm128.h"

#if defined(__wasm_simd128__)
#include <wasm_simd128.h>

#include <cstring>

#include "parcelon/kernels/Base64Scalar.h"

namespace parcelon::kernels {
namespace {

constexpr std::size_t LINE_GROUPS = BASE64_LINE_LENGTH / 4;

// The values of 16 characters, and in invalid a lane of all ones for each that is not in the
// alphabet. A character is looked up by its two nibbles: every alphabet character, and only those,
// has no bit in common between its low nibble's class and its high nibble's class; its value is
// itself plus an offset found from its high nibble, '/' apart from the other characters of its row.
v128_t Values(v128_t chars, v128_t& invalid) {
    const v128_t lowClass = wasm_i8x16_const(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B,
                                             0x1B, 0x1B, 0x1A);
    const v128_t highClass = wasm_i8x16_const(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10,
                                              0x10, 0x10, 0x10);
    // 0x2F '/' + 16 = 63, 0x2B '+' + 19 = 62, '0' + 4 = 52, 'A' - 65 = 0, 'a' - 71 = 26.
    const v128_t offsets = wasm_i8x16_const(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
    const v128_t high = wasm_u8x16_shr(chars, 4);
    const v128_t low = wasm_v128_and(chars, wasm_i8x16_splat(0x0F));
    const v128_t classes = wasm_v128_and(wasm_i8x16_swizzle(lowClass, low), wasm_i8x16_swizzle(highClass, high));
    invalid = wasm_v128_or(invalid, wasm_i8x16_ne(classes, wasm_i8x16_splat(0)));
    const v128_t slash = wasm_i8x16_eq(chars, wasm_i8x16_splat('/'));  // -1 where '/': one row back
    return wasm_i8x16_add(chars, wasm_i8x16_swizzle(offsets, wasm_i8x16_add(high, slash)));
}

// The 12 bytes of four groups of values, in their first 12 lanes: each group's four 6-bit values
// a b c d (one a byte) become the 24 bits a << 18 | b << 12 | c << 6 | d, high byte first.
v128_t GroupBytes(v128_t values) {
    // In each 16-bit lane: first value << 6 | second value; in each 32-bit lane: the pairs likewise.
    const v128_t pairs = wasm_v128_or(wasm_i16x8_shl(wasm_v128_and(values, wasm_i16x8_splat(0x00FF)), 6), wasm_u16x8_shr(values, 8));
    const v128_t groups = wasm_v128_or(wasm_i32x4_shl(wasm_v128_and(pairs, wasm_i32x4_splat(0xFFFF)), 12), wasm_u32x4_shr(pairs, 16));
    return wasm_i8x16_shuffle(groups, groups, 2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, 3, 7, 11, 15);
}

// Decodes the 72 characters of one line into its 54 bytes; false, with nothing written, when any
// of them is not in the alphabet. The line is read 16 characters at a time at 0, 16, 32 and 48,
// and its last 16 at 56, which gives bytes 42 to 53 again with the last group's.
bool DecodeLine(const byte* in, byte* out) {
    v128_t invalid = wasm_i8x16_splat(0);
    v128_t bytes[5];
    constexpr std::size_t AT[5] = {0, 16, 32, 48, 56};
    for (int k = 0; k < 5; ++k) bytes[k] = GroupBytes(Values(wasm_v128_load(in + AT[k]), invalid));
    if (wasm_v128_any_true(invalid)) return false;
    for (int k = 0; k < 5; ++k) {
        byte* const to = out + AT[k] / 4 * 3;
        wasm_v128_store64_lane(to, bytes[k], 0);
        wasm_v128_store32_lane(to + 8, bytes[k], 2);
    }
    return true;
}

}  // namespace

std::size_t DecodeBase64LinesWasm128(const byte* in, std::size_t lines, byte* out) {
    std::size_t l = 0;
    for (; l < lines; ++l, in += FULL_LINE_WITH_LF, out += FULL_LINE_DATA) {
        if (in[BASE64_LINE_LENGTH] != LINE_FEED) break;
        if (!DecodeLine(in, out)) return l + DecodeBase64LinesScalar(in, 1, out);  // 0: the scalar twin's bytes
    }
    return l;
}

std::size_t DecodeBase64TextLinesWasm128(const byte* in, std::size_t length, std::size_t lines, byte* out, std::size_t& consumed) {
    std::size_t l = 0, at = 0;
    for (; l < lines; ++l, out += FULL_LINE_DATA) {
        const std::size_t withEnd = FullLineWithEnd(in + at, length - at);
        if (withEnd == 0) break;
        if (!DecodeLine(in + at, out)) {
            DecodeBase64GroupsScalar(in + at, LINE_GROUPS, out);  // the bytes the scalar twin leaves of the line
            break;
        }
        at += withEnd;
    }
    consumed = at;
    return l;
}

}  // namespace parcelon::kernels
#endif
