// CRC32: the byte-at-a-time table lookup and the little-endian digest.
#include "codec/CRC32.h"

#include <immintrin.h>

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

__attribute__((target("pclmul,sse4.1"))) inline __m128i Load(const byte* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// x carried 128 bits (or 512, by its constants k) further, plus the next 128 bits.
__attribute__((target("pclmul,sse4.1"))) inline __m128i Fold(__m128i x, __m128i k, __m128i next) {
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x11), _mm_clmulepi64_si128(x, k, 0x00)), next);
}

// Folding by carry-less multiplication, for length >= 64: four 128-bit lanes are carried 512 bits
// ahead at a time by multiplying their halves with x^(512+32) and x^(512-32) mod P (bit-reflected),
// then folded into one lane (constants for 128 bits), then 16 bytes at a time; the 128-bit
// remainder is cut to 64 and then 32 bits, the last step by Barrett reduction with P and
// floor(x^64 / P). Returns the register after the first length - length % 16 bytes.
__attribute__((target("pclmul,sse4.1"))) word32 HashFolded(word32 crc, const byte* data, std::size_t length) {
    const __m128i fold512 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
    const __m128i fold128 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
    const __m128i fold64 = _mm_set_epi64x(0, 0x0163cd6124);
    const __m128i barrett = _mm_set_epi64x(0x01f7011641, 0x01db710641);
    const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);
    __m128i x1 = _mm_xor_si128(Load(data), _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i x2 = Load(data + 16), x3 = Load(data + 32), x4 = Load(data + 48);
    data += 64;
    length -= 64;
    for (; length >= 64; data += 64, length -= 64) {
        x1 = Fold(x1, fold512, Load(data));
        x2 = Fold(x2, fold512, Load(data + 16));
        x3 = Fold(x3, fold512, Load(data + 32));
        x4 = Fold(x4, fold512, Load(data + 48));
    }
    x1 = Fold(Fold(Fold(x1, fold128, x2), fold128, x3), fold128, x4);
    for (; length >= 16; data += 16, length -= 16) x1 = Fold(x1, fold128, Load(data));
    // 128 to 64 bits, then to 32 with the low half moved up
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, fold128, 0x10));
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 4), _mm_clmulepi64_si128(_mm_and_si128(x1, low32), fold64, 0x00));
    __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), barrett, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), barrett, 0x00);
    return static_cast<word32>(_mm_extract_epi32(_mm_xor_si128(x1, t), 1));
}

word32 HashFast(word32 r, const byte* data, std::size_t length) {
    if (length < 64) return HashSliced(r, data, length);
    const std::size_t folded = length - length % 16;
    return HashSliced(HashFolded(r, data, folded), data + folded, length - folded);
}

}  // namespace

word32 Crc32Register(word32 r, const byte* data, std::size_t length, Crc32Kernel kernel) {
    switch (kernel) {
        case Crc32Kernel::ByteByByte: return HashByteByByte(r, data, length);
        case Crc32Kernel::Sliced: return HashSliced(r, data, length);
        case Crc32Kernel::Folded: return Avx2Supported() ? HashFast(r, data, length) : HashSliced(r, data, length);
    }
    return HashSliced(r, data, length);
}

CRC32::CRC32(KernelChoice kernel) : folded(kernel == KernelChoice::Avx2 && Avx2Supported()) {}

void CRC32::HashBytes(const byte* data, word16 length) { crc = folded ? HashFast(crc, data, length) : HashSliced(crc, data, length); }

void CRC32::EmitDigest(byte* digest) {
    const word32 v = crc ^ 0xFFFFFFFF;
    // Shifts of 0, 8, 16 and 24 write 0x12345678 as 78 56 34 12.
    for (int i = 0; i < DIGEST_SIZE; ++i) digest[i] = static_cast<byte>(v >> (8 * i));
    crc = INITIAL_REGISTER;
}

}  // namespace parcelon
