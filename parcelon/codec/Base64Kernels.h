// SPDX-License-Identifier: MIT
// Base64Kernels: encoding and decoding of whole Base64 groups in bulk, with a scalar kernel and an
// AVX2 kernel that give the same bytes.
#pragma once

#include <cstddef>

#include "parcelon/share/KernelChoice.h"
#include "parcelon/share/Misc.h"

namespace parcelon {

// Encodes `groups` groups of 3 bytes from in as 4 alphabet characters each into out (no padding,
// no line ends).
void EncodeBase64Groups(const byte* in, std::size_t groups, byte* out, KernelChoice kernel);

// Encodes `lines` lines of 54 bytes from in as 72 characters and a line feed each into out.
void EncodeBase64Lines(const byte* in, std::size_t lines, byte* out, KernelChoice kernel);

// Decodes groups of 4 alphabet characters from in into 3 bytes each in out, at most `groups` of
// them, and stops before the first group that holds any other character. Returns the number of
// groups decoded.
std::size_t DecodeBase64Groups(const byte* in, std::size_t groups, byte* out, KernelChoice kernel);

// Decodes lines of 72 alphabet characters and a line feed from in into 54 bytes each in out, at
// most `lines` of them, and stops before the first line that is not such a line. Returns the
// number of lines decoded.
std::size_t DecodeBase64Lines(const byte* in, std::size_t lines, byte* out, KernelChoice kernel);

// The number of alphabet characters at the front of in, before the first other byte or length.
std::size_t Base64AlphabetRun(const byte* in, std::size_t length, KernelChoice kernel);

// Copies lines of 72 alphabet characters, each ended by CR LF or by LF, from the front of the
// length bytes at in to out as their 72 characters and a line feed, at most `lines` of them;
// stops before the first line that is not such a line or is not whole in the input. Returns the
// number of lines and sets consumed to the input bytes they took.
std::size_t GatherBase64Lines(const byte* in, std::size_t length, std::size_t lines, byte* out, std::size_t& consumed,
                              KernelChoice kernel);

// Takes the same lines as GatherBase64Lines but decodes each into 54 bytes in out.
std::size_t DecodeBase64TextLines(const byte* in, std::size_t length, std::size_t lines, byte* out, std::size_t& consumed,
                                  KernelChoice kernel);

}  // namespace parcelon
