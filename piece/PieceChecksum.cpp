// PieceChecksum: seeding the CRC with the file digest and NEEDED.
#include "piece/PieceChecksum.h"

#include <algorithm>

namespace parcelon {

PieceChecksum::PieceChecksum(std::span<const byte, DIGEST_SIZE> fileDigest, int needed) {
    std::copy(fileDigest.begin(), fileDigest.end(), seed.begin());
    seed[DIGEST_SIZE] = static_cast<byte>(needed);
    seed[DIGEST_SIZE + 1] = static_cast<byte>(needed >> 8);
    crc.HashBytes(seed.data(), SEED_SIZE);
}

void PieceChecksum::Update(const byte* data, std::size_t length) {
    // The CRC takes at most a word16 of bytes at a time.
    constexpr std::size_t LARGEST_STEP = 0xFFFF;
    for (std::size_t step; length != 0; data += step, length -= step) {
        step = std::min(length, LARGEST_STEP);
        crc.HashBytes(data, static_cast<word16>(step));
    }
}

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

}  // namespace parcelon
