// SPDX-License-Identifier: MIT
// CRC-32 register kernels, the portable ones: byte at a time, and by a table per byte position.
#pragma once

#include <cstddef>

#include "parcelon/share/Misc.h"

namespace parcelon::kernels {

// The register of the reflected CRC-32 (polynomial 0xEDB88320) after folding length bytes into r.
word32 Crc32ByteByByte(word32 r, const byte* data, std::size_t length);
// The same, eight bytes a step by eight table lookups.
word32 Crc32Sliced(word32 r, const byte* data, std::size_t length);

}  // namespace parcelon::kernels
