// SPDX-License-Identifier: MIT
// CRC32Combine and CRC32Shift: the CRC-32 of two messages one after the other, from the CRCs of each
// and the length of the second, without the bytes.
#pragma once

#include <cstdint>

#include "parcelon/share/Misc.h"

namespace parcelon {

// The CRC-32 value (as CRC32 computes it, before it is written least significant byte first) of A
// followed by B, given crcA of A, crcB of B and the length of B in bytes; A's length does not
// matter. Any lengthB up to 2^64 - 1 takes at most 64 multiplications modulo the polynomial.
word32 CRC32Combine(word32 crcA, word32 crcB, std::uint64_t lengthB);

// CRC32Combine for many messages B of one length, such as the equal stripes of a piece: the shift
// past B is worked out once, and each combination is then one multiplication. Holds a value only.
class CRC32Shift {
public:
    explicit CRC32Shift(std::uint64_t lengthB);
    // CRC32Combine(crcA, crcB, lengthB).
    word32 Combine(word32 crcA, word32 crcB) const;

private:
    word32 shift;  // x^(8 lengthB) mod P
};

// The CRC-32 value of a digest as CRC32 emits it (least significant byte first), and back.
word32 CRC32Value(const byte* digest);
void CRC32Digest(word32 value, byte* digest);

}  // namespace parcelon
