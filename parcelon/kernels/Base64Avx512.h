// SPDX-License-Identifier: MIT
// Base64 by AVX-512VBMI, 16 groups (48 bytes, 64 characters) a step, lines as two overlapping
// steps; each gives the bytes of its scalar twin in kernels/Base64Scalar.h. Built on x86 only.
#pragma once

#include <cstddef>

#include "parcelon/share/Misc.h"

namespace parcelon::kernels {

void EncodeBase64GroupsAvx512(const byte* in, std::size_t groups, byte* out);
void EncodeBase64LinesAvx512(const byte* in, std::size_t lines, byte* out);
void EncodeBase64StoredLinesAvx512(const byte* in, std::size_t lines, byte* out);
std::size_t DecodeBase64LinesAvx512(const byte* in, std::size_t lines, byte* out);
std::size_t DecodeBase64TextLinesAvx512(const byte* in, std::size_t length, std::size_t lines, byte* out, std::size_t& consumed);

}  // namespace parcelon::kernels
