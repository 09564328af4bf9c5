// SPDX-License-Identifier: MIT
// CRC32: the CRC-32 of ISO 3309 and IEEE 802.3 (the ZIP and PNG checksum) as a HashModule.
#pragma once

#include "parcelon/codec/HashModule.h"
#include "parcelon/kernels/KernelChoice.h"

namespace parcelon {

// The kernels of the CRC, which all give the same register: byte at a time, by a table per byte
// position (eight bytes a step), and by carry-less multiplication (PCLMULQDQ, 64 bytes a step).
enum class Crc32Kernel { ByteByByte, Sliced, Folded };
// The CRC register after folding length bytes into register r; Folded is the kernel table's fastest
// (the sliced kernel where the processor has no carry-less multiplication).
word32 Crc32Register(word32 r, const byte* data, std::size_t length, Crc32Kernel kernel);

// The reflected CRC-32 with polynomial 0xEDB88320, register preset to 0xFFFFFFFF and final XOR
// 0xFFFFFFFF. The digest is the CRC value least significant byte first. Owns nothing; the lookup
// table is constant data shared by all instances.
class CRC32 : public HashModule {
public:
    static constexpr word16 DIGEST_SIZE = 4;

    // kernel: Fastest folds by carry-less multiplication where the processor can; Scalar uses the
    // table per byte position.
    explicit CRC32(KernelChoice kernel = DefaultKernel());

    void HashBytes(const byte* data, word16 length) override;
    void EmitDigest(byte* digest) override;
    word16 DigestLength() const override { return DIGEST_SIZE; }

private:
    static constexpr word32 INITIAL_REGISTER = 0xFFFFFFFF;

    word32 crc = INITIAL_REGISTER;
    word32 (*hashRegister)(word32, const byte*, std::size_t);  // from the kernel table
};

}  // namespace parcelon
