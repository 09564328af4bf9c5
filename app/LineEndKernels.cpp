// SPDX-License-Identifier: MIT
// LineEndKernels: the call goes to the kernel table of its KernelChoice (kernels/LineEnds*.cpp).
#include "app/LineEndKernels.h"

namespace parcelon {

LineEndsStored StoreLineEnds(const byte* in, std::size_t length, byte* out, std::size_t room, KernelChoice kernel) {
    return Kernels(kernel).storeLineEnds(in, length, out, room);
}

}  // namespace parcelon
