// SPDX-License-Identifier: MIT
// HexEncoder and HexDecoder, the value of a digit and the digits of bytes.
#include "parcelon/codec/HexEncoder.h"

namespace parcelon {
namespace {

// Converts between bytes and hex digit pairs. Encoding looks up each half of a byte in one table;
// decoding goes through HexDigitValue and keeps a first digit in pendingDigit until its partner
// arrives, so a pair may be split across PutBytes calls.
constexpr char HEX_DIGITS[] = "0123456789ABCDEF";

}  // namespace

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::string UpperHex(std::span<const byte> bytes) {
    std::string text;
    text.reserve(2 * bytes.size());
    for (const byte b : bytes) text += {HEX_DIGITS[b >> 4], HEX_DIGITS[b & 15]};
    return text;
}

void HexEncoder::PutByte(byte b) {
    attachment->PutByte(static_cast<byte>(HEX_DIGITS[b >> 4]));
    attachment->PutByte(static_cast<byte>(HEX_DIGITS[b & 15]));
}

void HexEncoder::PutBytes(const byte* data, word16 length) {
    // The qualified name makes this a direct call, not a virtual one for each byte.
    for (word16 i = 0; i < length; ++i) HexEncoder::PutByte(data[i]);
}

void HexDecoder::AddCharacter(byte c) {
    const int v = HexDigitValue(static_cast<char>(c));
    if (v < 0) return;
    if (pendingDigit == NO_DIGIT) {
        pendingDigit = static_cast<std::int16_t>(v);
    } else {
        // Digits 4 and then B: 4 << 4 is 64, and 11 makes it 75, the byte 0x4B.
        attachment->PutByte(static_cast<byte>((pendingDigit << 4) | v));
        pendingDigit = NO_DIGIT;
    }
}

void HexDecoder::PutBytes(const byte* data, word16 length) {
    for (word16 i = 0; i < length; ++i) AddCharacter(data[i]);
}

}  // namespace parcelon
