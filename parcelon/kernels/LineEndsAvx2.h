// SPDX-License-Identifier: MIT
// Line-end storing by AVX2, 32 bytes a step and whole Base64 lines at once; the bytes of its scalar
// twin in kernels/LineEndsScalar.h. Built on x86 only.
#pragma once

#include <cstddef>

#include "parcelon/kernels/LineEndsStored.h"
#include "parcelon/share/Misc.h"

namespace parcelon::kernels {

LineEndsStored StoreLineEndsAvx2(const byte* in, std::size_t length, byte* out, std::size_t room);

}  // namespace parcelon::kernels
