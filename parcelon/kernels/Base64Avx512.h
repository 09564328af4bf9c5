// SPDX-License-Identifier: MIT
// Base64 encoding by AVX-512VBMI, 16 groups (48 bytes, 64 characters) a step; each gives the bytes
// of its scalar twin in kernels/Base64Scalar.h. Built on x86 only.
#pragma once

#include <cstddef>

#include "parcelon/share/Misc.h"

namespace parcelon::kernels {

void EncodeBase64GroupsAvx512(const byte* in, std::size_t groups, byte* out);
void EncodeBase64LinesAvx512(const byte* in, std::size_t lines, byte* out);

}  // namespace parcelon::kernels
