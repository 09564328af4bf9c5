// SPDX-License-Identifier: MIT
// CRC32 known answers, restart after each digest, independence from how input is split, and the
// same register from every kernel.
#include "parcelon/codec/CRC32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <vector>

namespace parcelon {
namespace {

using Digest = std::array<byte, 4>;

// Checks CRC32 through its digest and Crc32Register through its raw register. DigestOf calls
// EmitDigest, which writes four bytes and also restarts the checksum, so a second call without new
// input gives the digest of an empty message. Hash adds text without ending it, which lets the
// tests build one message from several calls. The kernel tests use random bytes from fixed seeds,
// so a failing run can be repeated.
Digest DigestOf(CRC32& crc) {
    Digest d{};
    crc.EmitDigest(d.data());
    return d;
}

// The length is passed as a word16, so s must stay below 65536 bytes.
void Hash(CRC32& crc, const std::string& s) {
    crc.HashBytes(reinterpret_cast<const byte*>(s.data()), static_cast<word16>(s.size()));
}

// The digest is the CRC value least significant byte first.
Digest LittleEndian(word32 v) {
    return {static_cast<byte>(v), static_cast<byte>(v >> 8), static_cast<byte>(v >> 16), static_cast<byte>(v >> 24)};
}

TEST(CRC32, KnownAnswers) {
    const struct {
        const char* text;
        word32 crc;
    } cases[] = {
        {"", 0x00000000},
        {"a", 0xE8B7BE43},
        {"abc", 0x352441C2},
        {"123456789", 0xCBF43926},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339},
    };
    for (const auto& c : cases) {
        CRC32 crc;
        Hash(crc, c.text);
        EXPECT_EQ(DigestOf(crc), LittleEndian(c.crc)) << '"' << c.text << '"';
    }
}

TEST(CRC32, CheckStringDigestBytes) {
    CRC32 crc;
    Hash(crc, "123456789");
    // The bytes are spelled out rather than built by LittleEndian, so a wrong byte order in that
    // helper could not hide here.
    EXPECT_EQ(DigestOf(crc), (Digest{0x26, 0x39, 0xF4, 0xCB}));
    EXPECT_EQ(crc.DigestLength(), 4);
}

TEST(CRC32, EmitDigestRestartsTheChecksum) {
    CRC32 crc;
    Hash(crc, "some earlier message");
    // Called only for its restart; the digest is dropped.
    DigestOf(crc);
    EXPECT_EQ(DigestOf(crc), (Digest{0, 0, 0, 0}));  // nothing since the last digest
    Hash(crc, "123456789");
    EXPECT_EQ(DigestOf(crc), LittleEndian(0xCBF43926));
}

TEST(CRC32, SplitInputGivesTheSameDigest) {
    CRC32 crc;
    Hash(crc, "1");
    Hash(crc, "");
    Hash(crc, "2345");
    Hash(crc, "6789");
    EXPECT_EQ(DigestOf(crc), LittleEndian(0xCBF43926));
}

TEST(CRC32, HashAndEmitIncludesEarlierData) {
    CRC32 crc;
    Hash(crc, "1234");
    Digest d{};
    // Continues from the four bytes already hashed, so the digest covers all nine, and then
    // restarts as EmitDigest does.
    crc.HashAndEmit(d.data(), reinterpret_cast<const byte*>("56789"), 5);
    EXPECT_EQ(d, LittleEndian(0xCBF43926));
    EXPECT_EQ(DigestOf(crc), (Digest{0, 0, 0, 0}));
}

std::vector<byte> RandomBytes(std::mt19937& rng, std::size_t length) {
    std::vector<byte> bytes(length);
    for (byte& b : bytes) b = static_cast<byte>(rng());
    return bytes;
}

TEST(CRC32Kernels, EveryKernelGivesTheByteByByteRegister) {
    std::mt19937 rng(5);
    const auto data = RandomBytes(rng, 20000);
    // The lengths lie on and next to 8, 16, 64 and 128, where code working in blocks changes over
    // to its tail.
    for (std::size_t length : {0u, 1u, 7u, 8u, 15u, 16u, 63u, 64u, 65u, 127u, 128u, 200u, 1000u, 4095u, 20000u}) {
        const std::size_t start = rng() % 16;  // any alignment
        // Keeps the range inside data: with start at 5, the length 20000 is cut to 19995.
        const std::size_t n = std::min(length, data.size() - start);
        // A random starting register shows that the kernels agree in mid-message too, not just
        // from the initial value.
        const word32 r = static_cast<word32>(rng());
        const word32 expected = Crc32Register(r, data.data() + start, n, Crc32Kernel::ByteByByte);
        EXPECT_EQ(Crc32Register(r, data.data() + start, n, Crc32Kernel::Sliced), expected) << length;
        EXPECT_EQ(Crc32Register(r, data.data() + start, n, Crc32Kernel::Folded), expected) << length;
    }
}

TEST(CRC32Kernels, BothKernelChoicesGiveTheSameDigest) {
    std::mt19937 rng(6);
    const auto data = RandomBytes(rng, 9000);
    Digest digests[2];
    for (const KernelChoice kernel : {KernelChoice::Scalar, KernelChoice::Fastest}) {
        CRC32 crc(kernel);
        for (std::size_t at = 0; at < data.size();) {
            const std::size_t n = std::min<std::size_t>(data.size() - at, rng() % 3000);
            crc.HashBytes(data.data() + at, static_cast<word16>(n));
            at += n;
        }
        // The comparison is used as the index: Scalar fills entry 0 and Fastest entry 1.
        digests[kernel == KernelChoice::Fastest] = DigestOf(crc);
    }
    EXPECT_EQ(digests[0], digests[1]);
}

}  // namespace
}  // namespace parcelon
