// SPDX-License-Identifier: MIT
// CRC32: the register kernels of the table and the little-endian digest.
#include "parcelon/codec/CRC32.h"

#include "parcelon/kernels/Crc32Scalar.h"
#include "parcelon/kernels/KernelTable.h"

namespace parcelon {

// Works on the bare register, without preset or final XOR, so the result of one call can be the r
// of the next.
word32 Crc32Register(word32 r, const byte* data, std::size_t length, Crc32Kernel kernel) {
    switch (kernel) {
        case Crc32Kernel::ByteByByte: return kernels::Crc32ByteByByte(r, data, length);
        case Crc32Kernel::Sliced: return Kernels(KernelChoice::Scalar).crc32Register(r, data, length);
        case Crc32Kernel::Folded: return Kernels(KernelChoice::Fastest).crc32Register(r, data, length);
    }
    // Reached only by a value outside the enumerators.
    return kernels::Crc32Sliced(r, data, length);
}

// The kernel is looked up once here, and HashBytes then calls it directly.
CRC32::CRC32(KernelChoice kernel) : hashRegister(Kernels(kernel).crc32Register) {}

void CRC32::HashBytes(const byte* data, word16 length) { crc = hashRegister(crc, data, length); }

void CRC32::EmitDigest(byte* digest) {
    const word32 v = crc ^ 0xFFFFFFFF;
    // A value of 0xCBF43926 is written as 26 39 F4 CB.
    for (int i = 0; i < DIGEST_SIZE; ++i) digest[i] = static_cast<byte>(v >> (8 * i));
    // The preset makes the object ready for another message.
    crc = INITIAL_REGISTER;
}

}  // namespace parcelon
