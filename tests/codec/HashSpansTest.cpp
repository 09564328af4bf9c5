// SPDX-License-Identifier: MIT
// HashAll, TakeDigest and DigestOf: checksums of buffers longer than one 16-bit call.
#include "parcelon/codec/HashSpans.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parcelon/codec/CRC32.h"

namespace parcelon {
namespace {

std::vector<byte> Pattern(std::size_t n) {
    std::vector<byte> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<byte>(i * 7 + (i >> 16) * 13 + 1);
    return v;
}

// The CRC-32 bit by bit, least significant byte of the value first, as the digest is.
std::vector<byte> BitwiseCrc32(const std::vector<byte>& data) {
    word32 r = 0xFFFFFFFF;
    for (const byte b : data) {
        r ^= b;
        for (int k = 0; k < 8; ++k) r = (r >> 1) ^ (0xEDB88320 & (0u - (r & 1)));
    }
    r ^= 0xFFFFFFFF;
    return {static_cast<byte>(r), static_cast<byte>(r >> 8), static_cast<byte>(r >> 16), static_cast<byte>(r >> 24)};
}

// The digest through HashBytes calls of at most chunk bytes each.
std::vector<byte> InChunks(const std::vector<byte>& data, std::size_t chunk) {
    CRC32 crc;
    for (std::size_t at = 0; at < data.size(); at += chunk)
        crc.HashBytes(data.data() + at, static_cast<word16>(std::min(chunk, data.size() - at)));
    return TakeDigest(crc);
}

TEST(HashSpans, LongBuffersHashWhole) {
    for (const std::size_t length : {0u, 65535u, 65536u, 100000u, 262145u}) {
        const std::vector<byte> data = Pattern(length);
        CRC32 crc;
        HashAll(crc, data);
        const std::vector<byte> digest = TakeDigest(crc);
        EXPECT_EQ(digest, InChunks(data, 1000)) << length;
        EXPECT_EQ(digest, BitwiseCrc32(data)) << length;
    }
}

TEST(HashSpans, DigestOfRestartsTheModule) {
    const std::vector<byte> data = Pattern(100000);
    CRC32 crc;
    const std::vector<byte> first = DigestOf(crc, data);
    EXPECT_EQ(DigestOf(crc, data), first);
    EXPECT_EQ(first, BitwiseCrc32(data));
}

TEST(HashSpans, TextHashesAsItsBytes) {
    CRC32 crc;
    HashAll(crc, std::string_view("123456789"));
    EXPECT_EQ(TakeDigest(crc), (std::vector<byte>{0x26, 0x39, 0xF4, 0xCB}));
}

}  // namespace
}  // namespace parcelon
