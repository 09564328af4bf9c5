// SPDX-License-Identifier: MIT
// LineEndsStored: what one call of a line-end kernel took and wrote, for the table and the kernels.
#pragma once

#include <cstddef>

namespace parcelon {

struct LineEndsStored {
    std::size_t consumed;  // bytes of the input translated
    std::size_t stored;    // bytes written to the output
};

}  // namespace parcelon
