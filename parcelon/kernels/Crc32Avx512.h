// SPDX-License-Identifier: MIT
// The CRC-32 register by 512-bit carry-less multiplication (VPCLMULQDQ), 256 bytes a step; the same
// register as kernels/Crc32Scalar.h. Built on x86 only.
#pragma once

#include <cstddef>

#include "parcelon/share/Misc.h"

namespace parcelon::kernels {

word32 Crc32FoldedAvx512(word32 r, const byte* data, std::size_t length);

}  // namespace parcelon::kernels
