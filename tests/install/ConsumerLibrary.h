// SPDX-License-Identifier: MIT
// The shared library of the consumer projects: the installed static library linked into a shared
// one, behind a C interface that shows no parcelon type.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {
// The CRC-32 value of the length bytes at data, computed by parcelon's CRC32 through HashAll.
std::uint32_t ConsumerCrc32(const unsigned char* data, std::size_t length);
// Splits the length bytes at data into 5 pieces with 3 needed and rebuilds them from pieces 2, 4
// and 5; returns whether the rebuilt bytes equal the input.
bool ConsumerSplitAndJoin(const unsigned char* data, std::size_t length);
}
