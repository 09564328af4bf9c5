// SPDX-License-Identifier: MIT
// PieceChecksum: seeding the CRC with the file digest and NEEDED, directly or after the data.
#include "parcelon/piece/PieceChecksum.h"

#include <algorithm>

#include "parcelon/codec/CRC32Combine.h"

namespace parcelon {
namespace {

// The CRC takes at most a word16 of bytes at a time.
void HashInSteps(CRC32& crc, const byte* data, std::size_t length) {
    constexpr std::size_t LARGEST_STEP = 0xFFFF;
    for (std::size_t step; length != 0; data += step, length -= step) {
        step = std::min(length, LARGEST_STEP);
        crc.HashBytes(data, static_cast<word16>(step));
    }
}

// The CRC-32 value of everything crc has taken; crc goes on unchanged.
word32 ValueSoFar(const CRC32& crc) {
    CRC32 finished = crc;  // emitting restarts a CRC
    byte digest[CRC32::DIGEST_SIZE];
    finished.EmitDigest(digest);
    return CRC32Value(digest);
}

}  // namespace

PieceChecksum::Seed PieceChecksum::SeedOf(std::span<const byte, DIGEST_SIZE> fileDigest, int needed) {
    Seed bytes{};
    std::copy(fileDigest.begin(), fileDigest.end(), bytes.begin());
    bytes[DIGEST_SIZE] = static_cast<byte>(needed);
    bytes[DIGEST_SIZE + 1] = static_cast<byte>(needed >> 8);
    return bytes;
}

PieceChecksum::PieceChecksum(std::span<const byte, DIGEST_SIZE> fileDigest, int needed)
    : seed(SeedOf(fileDigest, needed)) {
    crc.HashBytes(seed.data(), SEED_SIZE);
}

void PieceChecksum::Update(const byte* data, std::size_t length) { HashInSteps(crc, data, length); }

PieceChecksum::DigestBytes PieceChecksum::Digest() const {
    CRC32 finished = crc;  // emitting restarts a CRC; this one keeps running
    DigestBytes digest{};
    finished.EmitDigest(digest.data());
    return digest;
}

void PieceChecksum::EmitDigest(byte* digest) {
    crc.EmitDigest(digest);
    crc.HashBytes(seed.data(), SEED_SIZE);
}

PieceChecksum::DigestBytes PieceChecksum::FromDataChecksum(std::span<const byte, DIGEST_SIZE> fileDigest, int needed,
                                                           word32 dataCrc, std::uint64_t dataLength) {
    const Seed seed = SeedOf(fileDigest, needed);
    CRC32 seedCrc;
    seedCrc.HashBytes(seed.data(), SEED_SIZE);
    DigestBytes digest{};
    // crc(seed || data) from crc(seed), crc(data) and the length of the data.
    CRC32Digest(CRC32Combine(ValueSoFar(seedCrc), dataCrc, dataLength), digest.data());
    return digest;
}

void PieceDataChecksum::Update(const byte* data, std::size_t size) {
    HashInSteps(crc, data, size);
    length += size;
}

PieceChecksum::DigestBytes PieceDataChecksum::PieceDigest(std::span<const byte, PieceChecksum::DIGEST_SIZE> fileDigest,
                                                          int needed) const {
    return PieceChecksum::FromDataChecksum(fileDigest, needed, ValueSoFar(crc), length);
}

}  // namespace parcelon
