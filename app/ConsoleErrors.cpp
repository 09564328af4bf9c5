// SPDX-License-Identifier: MIT
// ConsoleErrors: the flush of both console streams at the end of a run, and what it found.
#include "app/ConsoleErrors.h"

#include <cstdio>
#include <iostream>

namespace parcelon {

// The C++ streams write through the C library's (they are synchronised with stdio), and each keeps
// its own record of a failure: a stream set bad stops writing, and ferror stays set.
ConsoleLoss FlushConsole() {
    ConsoleLoss loss;
    std::cout.flush();
    loss.out = !std::cout.good() || std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
    std::cerr.flush();
    loss.err = !std::cerr.good() || std::fflush(stderr) != 0 || std::ferror(stderr) != 0;
    return loss;
}

}  // namespace parcelon
