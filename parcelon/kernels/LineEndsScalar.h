// SPDX-License-Identifier: MIT
// Line-end storing (every LF stored as CR LF), the portable kernel; kernels/KernelTable.h says what
// it does. The AVX2 kernel hands its last bytes to it.
#pragma once

#include <cstddef>

#include "parcelon/kernels/LineEndsStored.h"
#include "parcelon/share/Misc.h"

namespace parcelon::kernels {

LineEndsStored StoreLineEndsScalar(const byte* in, std::size_t length, byte* out, std::size_t room);

}  // namespace parcelon::kernels
