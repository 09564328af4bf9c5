// SPDX-License-Identifier: MIT
// SameContents: whether two open files hold the same bytes.
#pragma once

namespace parcelon {

enum class Comparison { Same, Different, ReadError };

// Compares the two open regular files (borrowed) byte for byte from their starts, their sizes
// first; reads through pread, so neither file's offset moves. ReadError, with errno set, when either
// cannot be read; a file that is not a regular file is Different.
Comparison SameContents(int a, int b);

}  // namespace parcelon
