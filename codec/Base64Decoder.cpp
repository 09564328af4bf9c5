// Base64Decoder: character values, group decoding and the final partial group.
#include "codec/Base64Decoder.h"

#include <array>

namespace parcelon {
namespace {

constexpr byte NO_VALUE = 0xFF;

// The value 0 to 63 of each alphabet character; NO_VALUE for every other byte.
constexpr std::array<byte, 256> MakeValueTable() {
    constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::array<byte, 256> values{};
    values.fill(NO_VALUE);
    for (int v = 0; v < 64; ++v) values[static_cast<byte>(alphabet[v])] = static_cast<byte>(v);
    return values;
}

constexpr std::array<byte, 256> CHARACTER_VALUES = MakeValueTable();

}  // namespace

void Base64Decoder::PutBytes(const byte* data, word16 length) {
    for (word16 i = 0; i < length; ++i) AddCharacter(data[i]);
}

void Base64Decoder::AddCharacter(byte c) {
    const byte v = CHARACTER_VALUES[c];
    if (v == NO_VALUE) return;
    group[groupCount++] = v;
    if (groupCount == 4) DecodeGroup();
}

// Four values carry 24 bits, three bytes; a final group of n values yields n - 1 bytes, and a lone
// value yields one byte of its six bits.
void Base64Decoder::DecodeGroup() {
    const byte s0 = group[0], s1 = group[1], s2 = group[2], s3 = group[3];
    attachment->PutByte(static_cast<byte>((s0 << 2) | (s1 >> 4)));
    if (groupCount > 2) attachment->PutByte(static_cast<byte>((s1 << 4) | (s2 >> 2)));
    if (groupCount > 3) attachment->PutByte(static_cast<byte>((s2 << 6) | s3));
    groupCount = 0;
}

void Base64Decoder::EndInput() {
    if (groupCount == 0) return;
    for (int i = groupCount; i < 4; ++i) group[i] = 0;
    DecodeGroup();
}

}  // namespace parcelon
