// SPDX-License-Identifier: MIT
// PieceChecksum: the PIECECRC of a piece, a CRC-32 over the file's digest, NEEDED and the data.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "parcelon/codec/CRC32.h"
#include "parcelon/codec/HashModule.h"
#include "parcelon/stream/Filter.h"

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

    // The same digest for data whose own CRC-32 value (not seeded) is dataCrc over dataLength bytes,
    // for a writer that learns the file digest only after the data has gone by.
    static DigestBytes FromDataChecksum(std::span<const byte, DIGEST_SIZE> fileDigest, int needed, word32 dataCrc,
                                        std::uint64_t dataLength);

private:
    static constexpr std::size_t SEED_SIZE = DIGEST_SIZE + 2;
    using Seed = std::array<byte, SEED_SIZE>;

    static Seed SeedOf(std::span<const byte, DIGEST_SIZE> fileDigest, int needed);

    Seed seed;
    CRC32 crc;
};

// The CRC-32 of a piece's data alone and how many bytes it has taken, kept until the file digest
// is known; PieceDigest then gives what PieceChecksum would have for the same data. Owns its CRC.
class PieceDataChecksum {
public:
    void Update(const byte* data, std::size_t length);
    void Update(std::span<const byte> data) { Update(data.data(), data.size()); }
    std::uint64_t Length() const { return length; }
    // The PIECECRC digest of the data so far for this file digest and NEEDED; the sum goes on.
    PieceChecksum::DigestBytes PieceDigest(std::span<const byte, PieceChecksum::DIGEST_SIZE> fileDigest,
                                           int needed) const;

private:
    CRC32 crc;
    std::uint64_t length = 0;
};

// A sink that folds every byte put into it into a checksum it borrows: a PieceChecksum, or the
// PieceDataChecksum of a piece whose file digest is not known yet.
template <typename Checksum>
class ChecksumSink : public Sink {
public:
    explicit ChecksumSink(Checksum& checksum) : checksum(checksum) {}
    void PutByte(byte b) override { checksum.Update(&b, 1); }
    void PutBytes(const byte* data, word16 length) override { checksum.Update(data, length); }

private:
    Checksum& checksum;
};

}  // namespace parcelon
