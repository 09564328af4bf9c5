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

// Computed by the compiler, so the 1024 bytes are read-only data and nothing is built at start-up.
constexpr std::array<word32, 256> CRC_TABLE = MakeCrcTable();
static_assert(CRC_TABLE[1] == 0x77073096 && CRC_TABLE[255] == 0x2D02EF8D);

}  // namespace

void CRC32::HashBytes(const byte* data, word16 length) {
    word32 r = crc;
    for (word16 i = 0; i < length; ++i) r = CRC_TABLE[(r ^ data[i]) & 0xFF] ^ (r >> 8);
    crc = r;
}

void CRC32::EmitDigest(byte* digest) {
    const word32 v = crc ^ 0xFFFFFFFF;
    for (int i = 0; i < DIGEST_SIZE; ++i) digest[i] = static_cast<byte>(v >> (8 * i));
    crc = INITIAL_REGISTER;
}

}  // namespace parcelon
