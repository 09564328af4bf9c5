// SPDX-License-Identifier: MIT
// HexEncoder and HexDecoder: bytes as upper-case hexadecimal digit pairs, and back; the value of
// one digit and the digit pairs of a few bytes, for the texts that carry them.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "parcelon/stream/Filter.h"

namespace parcelon {

// Writes each byte as two upper-case hex digits, high half first, with no prefix, separator or
// line break. Stateless; the attachment becomes owned by this encoder.
class HexEncoder : public Filter {
public:
    explicit HexEncoder(BufferedTransformation* attachment = nullptr) : Filter(attachment) {}

    void PutByte(byte b) override;
    void PutBytes(const byte* data, word16 length) override;
};

// Turns pairs of hex digits of either case into bytes; every other character is skipped, even
// between the two digits of a pair. A lone digit left at the end of input is dropped. The
// attachment becomes owned by this decoder.
class HexDecoder : public Filter {
public:
    explicit HexDecoder(BufferedTransformation* attachment = nullptr) : Filter(attachment) {}

    void PutByte(byte c) override { AddCharacter(c); }
    void PutBytes(const byte* data, word16 length) override;
    void EndInput() override { pendingDigit = NO_DIGIT; }

private:
    static constexpr std::int16_t NO_DIGIT = -1;

    void AddCharacter(byte c);

    std::int16_t pendingDigit = NO_DIGIT;  // value of the first digit of an unfinished pair
};

// The value 0 to 15 of a hex digit of either case, or -1 for any other character.
int HexDigitValue(char c);

// The bytes as HexEncoder writes them: two upper-case digits each, high half first.
std::string UpperHex(std::span<const byte> bytes);

}  // namespace parcelon
