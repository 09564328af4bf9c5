// SPDX-License-Identifier: MIT
// CRC32Combine and CRC32Shift against the CRC of the joined bytes, at every cut of short messages and at long ones,
// and its arithmetic at lengths past 4 GiB.
#include "parcelon/codec/CRC32Combine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <vector>

#include "parcelon/codec/CRC32.h"
#include "parcelon/codec/HashSpans.h"

namespace parcelon {
namespace {

std::vector<byte> Pattern(std::size_t length) {
    std::vector<byte> data(length);
    std::uint32_t state = 0x2545F491;
    for (byte& b : data) {
        state = state * 1664525 + 1013904223;
        b = static_cast<byte>(state >> 24);
    }
    return data;
}

word32 CrcOf(std::span<const byte> data) {
    CRC32 crc;
    HashAll(crc, data);
    return CRC32Value(TakeDigest(crc).data());
}

// The combination of the two sides of a cut equals the CRC of the whole.
void ExpectEveryCutCombines(std::span<const byte> message, std::span<const std::size_t> cuts) {
    const word32 whole = CrcOf(message);
    for (const std::size_t cut : cuts) {
        const std::span<const byte> a = message.first(cut), b = message.subspan(cut);
        EXPECT_EQ(CRC32Combine(CrcOf(a), CrcOf(b), b.size()), whole) << message.size() << " bytes cut at " << cut;
        EXPECT_EQ(CRC32Shift(b.size()).Combine(CrcOf(a), CrcOf(b)), whole) << message.size() << " bytes cut at " << cut;
    }
}

TEST(CRC32Combine, EveryCutOfShortMessages) {
    const std::vector<byte> data = Pattern(300);
    for (std::size_t length = 0; length <= data.size(); ++length) {
        std::vector<std::size_t> cuts(length + 1);
        for (std::size_t cut = 0; cut <= length; ++cut) cuts[cut] = cut;
        ExpectEveryCutCombines(std::span(data).first(length), cuts);
    }
}

TEST(CRC32Combine, CutsOfLongMessages) {
    const std::vector<byte> data = Pattern((std::size_t{1} << 20) + 7);
    for (const std::size_t length : {std::size_t{65535}, std::size_t{65536}, std::size_t{65537}, data.size()}) {
        const std::vector<std::size_t> cuts = {0, 1, 6, 4096, length / 3, length - 65535, length - 1, length};
        ExpectEveryCutCombines(std::span(data).first(length), cuts);
    }
}

// The known answer of "123456789" (CBF43926) from its two halves, with the halves' own known CRCs.
TEST(CRC32Combine, KnownAnswerFromTwoHalves) {
    const std::vector<byte> nines = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(CRC32Combine(CrcOf(std::span(nines).first(4)), CrcOf(std::span(nines).subspan(4)), 5), 0xCBF43926u);
    EXPECT_EQ(CRC32Combine(0, 0, 1000), 0u);  // empty followed by empty
}

// Lengths past 4 GiB, which no test can hash: x has order 2^32 - 1 modulo the CRC-32 polynomial (it
// is primitive), so x^(8n) and with it the combination repeat when lengthB grows by 2^32 - 1; and
// shifting past B1 then past B2 is shifting past both, which holds for any lengths.
TEST(CRC32Combine, LengthsPastFourGibibytes) {
    constexpr std::uint64_t period = 0xFFFFFFFF;
    const std::vector<byte> data = Pattern(1000);
    const word32 crcA = CrcOf(std::span(data).first(600));
    const word32 crcB = CrcOf(std::span(data).subspan(600));
    const word32 whole = CrcOf(data);
    for (const std::uint64_t turns : {std::uint64_t{1}, std::uint64_t{2}, std::uint64_t{1000}, std::uint64_t{0xFFFFFFFF}})
        EXPECT_EQ(CRC32Combine(crcA, crcB, 400 + turns * period), whole) << turns << " turns";
    EXPECT_EQ(CRC32Combine(crcA, 0, period), crcA);
    EXPECT_NE(CRC32Combine(crcA, 0, period - 1), crcA);
    EXPECT_NE(CRC32Combine(crcA, 0, period + 1), crcA);

    for (const auto& [first, second] : {std::pair<std::uint64_t, std::uint64_t>{std::uint64_t{3} << 30, std::uint64_t{5} << 30},
                                        {(std::uint64_t{1} << 40) + 12345, (std::uint64_t{1} << 33) - 1},
                                        {~std::uint64_t{0} - 99, 99}}) {
        const word32 stepwise = CRC32Combine(CRC32Combine(crcA, 0, first), crcB, second);
        EXPECT_EQ(stepwise, CRC32Combine(crcA, CRC32Combine(0, crcB, second), first + second)) << first << " + " << second;
    }
}

TEST(CRC32Combine, DigestBytesAreLeastSignificantFirst) {
    byte digest[4];
    CRC32Digest(0xCBF43926, digest);
    EXPECT_EQ(digest[0], 0x26);
    EXPECT_EQ(digest[3], 0xCB);
    EXPECT_EQ(CRC32Value(digest), 0xCBF43926u);
}

}  // namespace
}  // namespace parcelon
