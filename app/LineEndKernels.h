// LineEndKernels: storing text with every line feed as carriage return and line feed, with a
// scalar kernel and an AVX2 kernel that give the same bytes.
#pragma once

#include <cstddef>

#include "share/KernelChoice.h"
#include "share/Misc.h"

namespace parcelon {

struct LineEndsStored {
    std::size_t consumed;  // bytes of the input translated
    std::size_t stored;    // bytes written to the output
};

// Copies in to out, each 0x0A stored as 0x0D 0x0A, and stops only at the end of the input or
// before the first byte whose stored form no longer fits in the room bytes of out.
LineEndsStored StoreLineEnds(const byte* in, std::size_t length, byte* out, std::size_t room, KernelChoice kernel);

}  // namespace parcelon
