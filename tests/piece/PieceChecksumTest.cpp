// SPDX-License-Identifier: MIT
// PieceChecksum: the PIECECRC known answers of the two pieces of "123456789", how it runs on, and
// the same sums from the data's own CRC once the file digest is known.
#include "parcelon/piece/PieceChecksum.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <vector>

#include "parcelon/codec/HashFilter.h"
#include "parcelon/stream/ByteQueue.h"

namespace parcelon {
namespace {

using Digest = PieceChecksum::DigestBytes;

// The FILECRC digest bytes of "123456789", written 2639F4CB, and the data of its two pieces, split
// with NEEDED 1: the stream header (threshold 1, piece 1 or 2) and the same words after it.
constexpr std::array<byte, 4> kNinesDigest = {0x26, 0x39, 0xF4, 0xCB};
const std::vector<byte> kPiece1Data = {0x00, 0x01, 0x00, 0x01, 0x31, 0x32, 0x33, 0x34,
                                       0x35, 0x36, 0x37, 0x38, 0xFF, 0xF0, 0x80, 0x39};
const std::vector<byte> kPiece2Data = {0x00, 0x01, 0x00, 0x02, 0x31, 0x32, 0x33, 0x34,
                                       0x35, 0x36, 0x37, 0x38, 0xFF, 0xF0, 0x80, 0x39};
constexpr Digest kPiece1Crc = {0xF8, 0x63, 0x28, 0xA6};  // written F86328A6
constexpr Digest kPiece2Crc = {0x36, 0x0F, 0xE2, 0x1B};  // written 360FE21B

Digest ChecksumOf(const std::vector<byte>& data, int needed = 1) {
    PieceChecksum checksum(kNinesDigest, needed);
    checksum.Update(data);
    return checksum.Digest();
}

TEST(PieceChecksum, KnownAnswers) {
    EXPECT_EQ(ChecksumOf(kPiece1Data), kPiece1Crc);
    EXPECT_EQ(ChecksumOf(kPiece2Data), kPiece2Crc);
}

// Each seed byte counts: another file digest, or NEEDED differing in either byte, changes the sum.
TEST(PieceChecksum, CoversTheFileDigestAndBothBytesOfNeeded) {
    const Digest ofNeeded1 = ChecksumOf(kPiece1Data, 1);
    EXPECT_NE(ChecksumOf(kPiece1Data, 2), ofNeeded1);
    EXPECT_NE(ChecksumOf(kPiece1Data, 1 + 256), ofNeeded1);
    std::array<byte, 4> otherDigest = kNinesDigest;
    otherDigest[3] ^= 1;
    PieceChecksum otherFile(otherDigest, 1);
    otherFile.Update(kPiece1Data);
    EXPECT_NE(otherFile.Digest(), ofNeeded1);
}

// The sum does not depend on how the data is cut, also past the 65535 bytes the CRC takes at once,
// and reading the digest does not end the sum.
TEST(PieceChecksum, RunsOnAcrossUpdatesAndDigests) {
    std::vector<byte> data(200003);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<byte>(i * 7 + i / 251);
    PieceChecksum whole(kNinesDigest, 3);
    whole.Update(data);
    PieceChecksum cut(kNinesDigest, 3);
    std::size_t at = 0;
    for (const std::size_t step : {1, 1000, 65535, 70000}) {
        cut.Update(data.data() + at, step);
        at += step;
        static_cast<void>(cut.Digest());
    }
    cut.Update(std::span<const byte>(data).subspan(at));
    EXPECT_EQ(cut.Digest(), whole.Digest());
}

// Fed through a hash filter, as the split does, each digest emitted restarts the sum from the seed,
// so one checksum serves piece after piece of the same file.
TEST(PieceChecksum, EmittingThroughAHashFilterRestartsFromTheSeed) {
    PieceChecksum checksum(kNinesDigest, 1);
    HashFilter filter(checksum, new ByteQueue(16));
    for (const std::vector<byte>* data : {&kPiece1Data, &kPiece2Data}) {
        filter.PutBytes(data->data(), static_cast<word16>(data->size()));
        filter.EndInput();
    }
    Digest first{}, second{};
    ASSERT_EQ(filter.TakeBytes(first.data(), 4), 4);
    ASSERT_EQ(filter.TakeBytes(second.data(), 4), 4);
    EXPECT_EQ(first, kPiece1Crc);
    EXPECT_EQ(second, kPiece2Crc);
}

// The data's own CRC, combined with the seed once the file digest is known, gives the known answers.
TEST(PieceDataChecksum, KnownAnswersFromTheDataAlone) {
    for (const auto& [data, expected] : {std::pair{&kPiece1Data, kPiece1Crc}, std::pair{&kPiece2Data, kPiece2Crc}}) {
        PieceDataChecksum checksum;
        checksum.Update(*data);
        EXPECT_EQ(checksum.Length(), data->size());
        EXPECT_EQ(checksum.PieceDigest(kNinesDigest, 1), expected);
    }
}

// For any data length, cut, file digest and NEEDED (both bytes of it), the sum taken before the
// digest is known equals the seeded one.
TEST(PieceDataChecksum, EqualsTheSeededSum) {
    std::vector<byte> data(140000);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<byte>(i * 13 + i / 509);
    const struct {
        std::size_t length;
        int needed;
        std::array<byte, 4> fileDigest;
    } cases[] = {
        {0, 1, kNinesDigest},
        {1, 2, {0, 0, 0, 0}},
        {16, 999, {0xFF, 0xFF, 0xFF, 0xFF}},
        {65535, 256, {0x01, 0x23, 0x45, 0x67}},
        {65536, 666, kNinesDigest},
        {data.size(), 140, {0xDE, 0xAD, 0xBE, 0xEF}},
    };
    for (const auto& c : cases) {
        const std::span<const byte> piece = std::span<const byte>(data).first(c.length);
        PieceChecksum seeded(c.fileDigest, c.needed);
        seeded.Update(piece);
        PieceDataChecksum later;
        later.Update(piece.first(c.length / 3));
        later.Update(piece.subspan(c.length / 3));
        EXPECT_EQ(later.PieceDigest(c.fileDigest, c.needed), seeded.Digest()) << c.length << " bytes, NEEDED " << c.needed;
        EXPECT_EQ(later.PieceDigest(c.fileDigest, c.needed), later.PieceDigest(c.fileDigest, c.needed));  // goes on
    }
}

}  // namespace
}  // namespace parcelon
