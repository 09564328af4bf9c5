// SPDX-License-Identifier: MIT
// The CRC-32 register by carry-less multiplication (PCLMULQDQ), 64 bytes a step; the same register
// as kernels/Crc32Scalar.h. Built on x86 only.
#pragma once

#include <cstddef>

#include "parcelon/share/Misc.h"

namespace parcelon::kernels {

word32 Crc32FoldedPclmul(word32 r, const byte* data, std::size_t length);

// The register of a fold whose four 128-bit lanes (64 bytes at lanes, as stored from registers) are
// carried up to data, after length more bytes, but the last length % 16: for the wider folds, which
// end here.
word32 Crc32FoldedLanesPclmul(const byte* lanes, const byte* data, std::size_t length);

}  // namespace parcelon::kernels
