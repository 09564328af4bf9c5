// SPDX-License-Identifier: MIT
// LineEndKernels: storing text with every line feed as carriage return and line feed, with a
// scalar kernel and an AVX2 kernel that give the same bytes.
#pragma once

#include <cstddef>

#include "parcelon/kernels/KernelTable.h"

namespace parcelon {

// Copies in to out, each 0x0A stored as 0x0D 0x0A, and stops only at the end of the input or
// before the first byte whose stored form no longer fits in the room bytes of out.
LineEndsStored StoreLineEnds(const byte* in, std::size_t length, byte* out, std::size_t room, KernelChoice kernel);

}  // namespace parcelon
