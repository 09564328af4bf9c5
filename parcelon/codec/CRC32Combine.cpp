// SPDX-License-Identifier: MIT
// CRC32Combine: multiplication modulo the CRC-32 polynomial, in the reflected bit order of the CRC.
#include "parcelon/codec/CRC32Combine.h"

#include <array>

namespace parcelon {
namespace {

// A polynomial of degree below 32 over GF(2) is held as the CRC register holds it: bit 31 is the
// coefficient of x^0, bit 0 that of x^31. REFLECTED_POLY is x^32 mod P, P the CRC-32 polynomial.
constexpr word32 REFLECTED_POLY = 0xEDB88320;
constexpr word32 X_TO_0 = word32{1} << 31;
constexpr word32 X_TO_8 = X_TO_0 >> 8;

// b(x) * x mod P: every coefficient moves up one power; that of x^31 becomes x^32 = REFLECTED_POLY.
constexpr word32 TimesX(word32 b) { return (b & 1) != 0 ? (b >> 1) ^ REFLECTED_POLY : b >> 1; }

// a(x) * b(x) mod P, as the sum of b(x) * x^i over the powers x^i present in a.
constexpr word32 MultiplyModP(word32 a, word32 b) {
    word32 product = 0;
    for (word32 power = X_TO_0; power != 0; power >>= 1, b = TimesX(b))
        if ((a & power) != 0) product ^= b;
    return product;
}

// x^(8 * 2^k) mod P for k = 0..63, each the square of the one before.
constexpr std::array<word32, 64> SquaredShifts() {
    std::array<word32, 64> shifts{};
    shifts[0] = X_TO_8;
    for (std::size_t k = 1; k < shifts.size(); ++k) shifts[k] = MultiplyModP(shifts[k - 1], shifts[k - 1]);
    return shifts;
}
constexpr std::array<word32, 64> SQUARED_SHIFTS = SquaredShifts();

// x^(8n) mod P, the product of x^(8 * 2^k) over the bits k set in n.
word32 ByteShift(std::uint64_t n) {
    word32 shift = X_TO_0;
    for (std::size_t k = 0; n != 0; ++k, n >>= 1)
        if ((n & 1) != 0) shift = MultiplyModP(shift, SQUARED_SHIFTS[k]);
    return shift;
}

}  // namespace

CRC32Shift::CRC32Shift(std::uint64_t lengthB) : shift(ByteShift(lengthB)) {}

word32 CRC32Shift::Combine(word32 crcA, word32 crcB) const {
    // crc(A || B) = crc(A) * x^(8 |B|) mod P  xor  crc(B): the preset and the final XOR are the same
    // all-ones word, so A's final XOR, shifted past B, cancels the preset that B's CRC starts from.
    return MultiplyModP(crcA, shift) ^ crcB;
}

word32 CRC32Combine(word32 crcA, word32 crcB, std::uint64_t lengthB) { return CRC32Shift(lengthB).Combine(crcA, crcB); }

word32 CRC32Value(const byte* digest) {
    return word32{digest[0]} | word32{digest[1]} << 8 | word32{digest[2]} << 16 | word32{digest[3]} << 24;
}

void CRC32Digest(word32 value, byte* digest) {
    for (int i = 0; i < 4; ++i) digest[i] = static_cast<byte>(value >> (8 * i));
}

}  // namespace parcelon
