// SPDX-License-Identifier: MIT
// A consumer of the installed library: the CRC-32 check value through the installed headers, and a
// buffer above 64 KiB hashed, split and rebuilt through a shared library that links parcelon.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "ConsumerLibrary.h"
#include <parcelon/codec/CRC32.h>

namespace {

// The CRC-32 bit by bit, to check the library's against.
std::uint32_t BitwiseCrc32(const std::vector<unsigned char>& data) {
    std::uint32_t r = 0xFFFFFFFF;
    for (const unsigned char b : data) {
        r ^= b;
        for (int k = 0; k < 8; ++k) r = (r >> 1) ^ (0xEDB88320u & (0u - (r & 1u)));
    }
    return r ^ 0xFFFFFFFF;
}

}  // namespace

int main() {
    const char* text = "123456789";
    parcelon::CRC32 crc;
    crc.HashBytes(reinterpret_cast<const parcelon::byte*>(text), 9);
    parcelon::byte d[4];
    crc.EmitDigest(d);
    // The digest is the CRC value 0xCBF43926 least significant byte first.
    const parcelon::byte expected[4] = {0x26, 0x39, 0xF4, 0xCB};
    if (std::memcmp(d, expected, sizeof d) != 0) {
        std::printf("wrong digest %02X %02X %02X %02X\n", d[0], d[1], d[2], d[3]);
        return 1;
    }
    std::printf("CRC-32 of 123456789: %02X %02X %02X %02X\n", d[0], d[1], d[2], d[3]);

    // 100000 bytes: a length that a 16-bit call would cut to 34464.
    std::vector<unsigned char> large(100000);
    for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<unsigned char>(i * 31 + i / 256);
    const std::uint32_t want = BitwiseCrc32(large), got = ConsumerCrc32(large.data(), large.size());
    if (got != want) {
        std::printf("CRC-32 of 100000 bytes: %08X, should be %08X\n", got, want);
        return 1;
    }
    std::printf("CRC-32 of 100000 bytes through the shared library: %08X\n", got);
    if (!ConsumerSplitAndJoin(large.data(), large.size())) {
        std::printf("100000 bytes split into 5 pieces did not rebuild from 3 of them\n");
        return 1;
    }
    std::printf("100000 bytes split into 5 pieces and rebuilt from 3\n");
    return 0;
}
