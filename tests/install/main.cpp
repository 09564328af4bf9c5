// A consumer of the installed library: the CRC-32 check value through the installed headers.
#include <cstdio>
#include <cstring>

#include "codec/CRC32.h"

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
    return 0;
}
