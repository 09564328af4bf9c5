// PieceChecksum: the PIECECRC of a piece, a CRC-32 over the file's digest, NEEDED and the data.
#pragma once

#include <array>
#include <cstddef>
#include <span>

#include "codec/CRC32.h"
#include "codec/HashModule.h"

namespace parcelon {

// The running piece checksum: the CRC-32 of the four FILECRC digest bytes in header order, then
// NEEDED as 16 bits low byte first, then the piece data, so a piece only passes with the file and
// the threshold it was made for. It is a HashModule, so a HashFilter can feed it; emitting restarts
// it for another piece of the same file and threshold. It owns its CRC and a copy of the seed bytes.
class PieceChecksum : public HashModule {
public:
    static constexpr word16 DIGEST_SIZE = CRC32::DIGEST_SIZE;
    using DigestBytes = std::array<byte, DIGEST_SIZE>;

    PieceChecksum(std::span<const byte, DIGEST_SIZE> fileDigest, int needed);

    void Update(const byte* data, std::size_t length);
    void Update(std::span<const byte> data) { Update(data.data(), data.size()); }
    // The digest of the seed and everything updated so far, as written in PIECECRC; the checksum
    // goes on unchanged.
    DigestBytes Digest() const;

    void HashBytes(const byte* data, word16 length) override { Update(data, length); }
    void EmitDigest(byte* digest) override;
    word16 DigestLength() const override { return DIGEST_SIZE; }

private:
    static constexpr std::size_t SEED_SIZE = DIGEST_SIZE + 2;

    std::array<byte, SEED_SIZE> seed;
    CRC32 crc;
};

}  // namespace parcelon
