// CRC32: the byte-at-a-time table lookup and the little-endian digest.
#include "codec/CRC32.h"

#include <array>

namespace parcelon {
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

word32 HashByteByByte(word32 r, const byte* data, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) r = CRC_TABLE[(r ^ data[i]) & 0xFF] ^ (r >> 8);
    return r;
}

word32 HashSliced(word32 r, const byte* data, std::size_t length) {
    for (; length >= 8; data += 8, length -= 8) {
        const word32 low = r ^ (word32{data[0]} | word32{data[1]} << 8 | word32{data[2]} << 16 | word32{data[3]} << 24);
        r = SLICES[7][low & 0xFF] ^ SLICES[6][(low >> 8) & 0xFF] ^ SLICES[5][(low >> 16) & 0xFF] ^ SLICES[4][low >> 24] ^
            SLICES[3][data[4]] ^ SLICES[2][data[5]] ^ SLICES[1][data[6]] ^ SLICES[0][data[7]];
    }
    return HashByteByByte(r, data, length);
}

}  // namespace

word32 Crc32Register(word32 r, const byte* data, std::size_t length, Crc32Kernel kernel) {
    return kernel == Crc32Kernel::ByteByByte ? HashByteByByte(r, data, length) : HashSliced(r, data, length);
}

void CRC32::HashBytes(const byte* data, word16 length) { crc = HashSliced(crc, data, length); }

void CRC32::EmitDigest(byte* digest) {
    const word32 v = crc ^ 0xFFFFFFFF;
    for (int i = 0; i < DIGEST_SIZE; ++i) digest[i] = static_cast<byte>(v >> (8 * i));
    crc = INITIAL_REGISTER;
}

}  // namespace parcelon
