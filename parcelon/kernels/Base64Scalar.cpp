// SPDX-License-Identifier: MIT
// Base64 scalar kernels: a table of character pairs for encoding and value tables for decoding.
#include "parcelon/kernels/Base64Scalar.h"

#include <array>
#include <cstring>

#include "parcelon/kernels/Base64Alphabet.h"

namespace parcelon::kernels {
namespace {

constexpr word32 NO_VALUE = 0xFFFFFFFF;
constexpr std::size_t LINE_GROUPS = BASE64_LINE_LENGTH / 4;

// Entry v (12 bits) holds the two characters of v, the first in the low byte.
constexpr std::array<word16, 4096> MakePairTable() {
    std::array<word16, 4096> table{};
    for (int v = 0; v < 4096; ++v)
        table[v] = static_cast<word16>(static_cast<byte>(BASE64_ALPHABET[v >> 6]) | static_cast<byte>(BASE64_ALPHABET[v & 63]) << 8);
    return table;
}
constexpr std::array<word16, 4096> PAIRS = MakePairTable();

// Entry c of table k holds the value of character c shifted into place k of a 24-bit group
// (18, 12, 6, 0 bits), or NO_VALUE, so one OR of four entries decodes a group and shows whether any
// character had no value.
constexpr std::array<std::array<word32, 256>, 4> MakeValueTables() {
    std::array<std::array<word32, 256>, 4> tables{};
    for (int c = 0; c < 256; ++c) {
        const word32 v = BASE64_VALUES[c];
        for (int k = 0; k < 4; ++k) tables[k][c] = v == NO_BASE64_VALUE ? NO_VALUE : v << (18 - 6 * k);
    }
    return tables;
}
constexpr std::array<std::array<word32, 256>, 4> VALUES = MakeValueTables();

// The alphabet by range tests rather than by its value table, so that the compiler can test many
// characters at a time.
constexpr bool InAlphabetByRanges(byte c) {
    const bool letter = static_cast<byte>((c | 0x20) - 'a') < 26;  // c | 0x20 folds upper case onto lower
    const bool digit = static_cast<byte>(c - '0') < 10;
    return letter || digit || c == '+' || c == '/';
}

constexpr bool RangesAreTheAlphabet() {
    for (int c = 0; c < 256; ++c)
        if (InAlphabetByRanges(static_cast<byte>(c)) != (BASE64_VALUES[c] != NO_BASE64_VALUE)) return false;
    return true;
}
static_assert(RangesAreTheAlphabet());

// Without an early exit, for the same reason.
bool AllAlphabetScalar(const byte* in, std::size_t length) {
    unsigned invalid = 0;
    for (std::size_t i = 0; i < length; ++i) invalid |= !InAlphabetByRanges(in[i]);
    return invalid == 0;
}

}  // namespace

void EncodeBase64GroupsScalar(const byte* in, std::size_t groups, byte* out) {
    for (std::size_t g = 0; g < groups; ++g, in += 3, out += 4) {
        const word32 v = word32{in[0]} << 16 | word32{in[1]} << 8 | in[2];
        const word16 first = PAIRS[v >> 12], second = PAIRS[v & 0xFFF];
        out[0] = static_cast<byte>(first);
        out[1] = static_cast<byte>(first >> 8);
        out[2] = static_cast<byte>(second);
        out[3] = static_cast<byte>(second >> 8);
    }
}

std::size_t DecodeBase64GroupsScalar(const byte* in, std::size_t groups, byte* out) {
    std::size_t g = 0;
    for (; g < groups; ++g, in += 4, out += 3) {
        const word32 v = VALUES[0][in[0]] | VALUES[1][in[1]] | VALUES[2][in[2]] | VALUES[3][in[3]];
        if (v >> 24 != 0) break;  // a character without a value sets the high bits
        out[0] = static_cast<byte>(v >> 16);
        out[1] = static_cast<byte>(v >> 8);
        out[2] = static_cast<byte>(v);
    }
    return g;
}

void EncodeBase64LinesScalar(const byte* in, std::size_t lines, byte* out) {
    for (std::size_t l = 0; l < lines; ++l, in += FULL_LINE_DATA, out += FULL_LINE_WITH_LF) {
        EncodeBase64GroupsScalar(in, LINE_GROUPS, out);
        out[BASE64_LINE_LENGTH] = LINE_FEED;
    }
}

void EncodeBase64StoredLinesScalar(const byte* in, std::size_t lines, byte* out) {
    for (std::size_t l = 0; l < lines; ++l, in += FULL_LINE_DATA, out += FULL_LINE_WITH_CRLF) {
        EncodeBase64GroupsScalar(in, LINE_GROUPS, out);
        out[BASE64_LINE_LENGTH] = CARRIAGE_RETURN;
        out[BASE64_LINE_LENGTH + 1] = LINE_FEED;
    }
}

std::size_t DecodeBase64LinesScalar(const byte* in, std::size_t lines, byte* out) {
    std::size_t l = 0;
    for (; l < lines; ++l, in += FULL_LINE_WITH_LF, out += FULL_LINE_DATA)
        if (in[BASE64_LINE_LENGTH] != LINE_FEED || DecodeBase64GroupsScalar(in, LINE_GROUPS, out) != LINE_GROUPS) break;
    return l;
}

std::size_t Base64AlphabetRunScalar(const byte* in, std::size_t length) {
    if (AllAlphabetScalar(in, length)) return length;
    std::size_t i = 0;
    while (VALUES[0][in[i]] != NO_VALUE) ++i;  // stops before length: some byte is not in the alphabet
    return i;
}

std::size_t GatherBase64LinesScalar(const byte* in, std::size_t length, std::size_t lines, byte* out, std::size_t& consumed) {
    std::size_t l = 0, at = 0;
    for (; l < lines; ++l, out += FULL_LINE_WITH_LF) {
        const std::size_t withEnd = FullLineWithEnd(in + at, length - at);
        if (withEnd == 0 || !AllAlphabetScalar(in + at, BASE64_LINE_LENGTH)) break;
        std::memcpy(out, in + at, BASE64_LINE_LENGTH);
        out[BASE64_LINE_LENGTH] = LINE_FEED;
        at += withEnd;
    }
    consumed = at;
    return l;
}

std::size_t DecodeBase64TextLinesScalar(const byte* in, std::size_t length, std::size_t lines, byte* out, std::size_t& consumed) {
    std::size_t l = 0, at = 0;
    for (; l < lines; ++l, out += FULL_LINE_DATA) {
        const std::size_t withEnd = FullLineWithEnd(in + at, length - at);
        if (withEnd == 0 || DecodeBase64GroupsScalar(in + at, LINE_GROUPS, out) != LINE_GROUPS) break;
        at += withEnd;
    }
    consumed = at;
    return l;
}

}  // namespace parcelon::kernels
