// SPDX-License-Identifier: MIT
// Base64 AVX2 kernels, 24 bytes / 32 characters at a time; each gives the bytes of its scalar twin
// in kernels/Base64Scalar.h. Built on x86 only.
#pragma once

#include <cstddef>

#include "parcelon/share/Misc.h"

namespace parcelon::kernels {

void EncodeBase64GroupsAvx2(const byte* in, std::size_t groups, byte* out);
void EncodeBase64LinesAvx2(const byte* in, std::size_t lines, byte* out);
void EncodeBase64StoredLinesAvx2(const byte* in, std::size_t lines, byte* out);
std::size_t DecodeBase64GroupsAvx2(const byte* in, std::size_t groups, byte* out);
std::size_t DecodeBase64LinesAvx2(const byte* in, std::size_t lines, byte* out);
std::size_t Base64AlphabetRunAvx2(const byte* in, std::size_t length);
std::size_t GatherBase64LinesAvx2(const byte* in, std::size_t length, std::size_t lines, byte* out, std::size_t& consumed);
std::size_t DecodeBase64TextLinesAvx2(const byte* in, std::size_t length, std::size_t lines, byte* out, std::size_t& consumed);

}  // namespace parcelon::kernels
