// SPDX-License-Identifier: MIT
// CRC-32 scalar kernels: the byte table and the eight slice tables, all computed by the compiler.
#include "parcelon/kernels/Crc32Scalar.h"

#include <array>

namespace parcelon::kernels {
namespace {

constexpr word32 REFLECTED_POLYNOMIAL = 0xEDB88320;

// Entry i is the register after shifting i through eight reflected steps of the polynomial.
constexpr std::array<word32, 256> MakeCrcTable() {
    std::array<word32, 256> table{};
    for (word32 i = 0; i < 256; ++i) {
        word32 r = i;
        for (int bit = 0; bit < 8; ++bit) r = (r & 1) ? (r >> 1) ^ REFLECTED_POLYNOMIAL : r >> 1;
        table[i] = r;
    }
    return table;
}

// Computed by the compiler, so the tables are read-only data and nothing is built at start-up.
constexpr std::array<word32, 256> CRC_TABLE = MakeCrcTable();
static_assert(CRC_TABLE[1] == 0x77073096 && CRC_TABLE[255] == 0x2D02EF8D);

// SLICES[k][i]: the register after byte i followed by k zero bytes, so eight bytes are folded in by
// eight independent lookups: the CRC is linear, and the contribution of a byte k places before the
// end of the block is its table entry shifted through k more zero bytes.
constexpr std::array<std::array<word32, 256>, 8> MakeSliceTables() {
    std::array<std::array<word32, 256>, 8> slices{};
    slices[0] = MakeCrcTable();
    for (int k = 1; k < 8; ++k)
        for (int i = 0; i < 256; ++i) slices[k][i] = slices[0][slices[k - 1][i] & 0xFF] ^ (slices[k - 1][i] >> 8);
    return slices;
}
constexpr std::array<std::array<word32, 256>, 8> SLICES = MakeSliceTables();

}  // namespace

word32 Crc32ByteByByte(word32 r, const byte* data, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) r = CRC_TABLE[(r ^ data[i]) & 0xFF] ^ (r >> 8);
    return r;
}

word32 Crc32Sliced(word32 r, const byte* data, std::size_t length) {
    for (; length >= 8; data += 8, length -= 8) {
        const word32 low = r ^ (word32{data[0]} | word32{data[1]} << 8 | word32{data[2]} << 16 | word32{data[3]} << 24);
        r = SLICES[7][low & 0xFF] ^ SLICES[6][(low >> 8) & 0xFF] ^ SLICES[5][(low >> 16) & 0xFF] ^ SLICES[4][low >> 24] ^
            SLICES[3][data[4]] ^ SLICES[2][data[5]] ^ SLICES[1][data[6]] ^ SLICES[0][data[7]];
    }
    return Crc32ByteByByte(r, data, length);
}

}  // namespace parcelon::kernels
