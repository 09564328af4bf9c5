// SPDX-License-Identifier: MIT
// ConsoleErrors: whether what a program wrote to standard output and standard error reached them.
#pragma once

namespace parcelon {

// Which of the two console streams lost bytes during the run (a full disk, a closed pipe).
struct ConsoleLoss {
    bool out = false;
    bool err = false;

    bool Any() const { return out || err; }
};

// Flushes standard output and standard error, the C++ streams and the C library's streams below
// them, and tells which of the two ever failed. A failure is remembered by the streams, so one
// call at the end of a run sees every write that was lost.
ConsoleLoss FlushConsole();

}  // namespace parcelon
