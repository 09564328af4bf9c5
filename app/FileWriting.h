// SPDX-License-Identifier: MIT
// What both programs set up before they write files: the signals that end a run, the file-size
// limit, the open-file limit, and the test hooks of the file writing.
#pragma once

#include <cstdint>

namespace parcelon {

// A signal that ends the run removes the files it was writing, and a file-size limit shows as a
// write error instead of ending it. Also applies the test hooks that the environment of a test run
// chooses (see ApplyTestHooks in the source).
void PrepareFileWriting();

// Allows as many open files as the system does (the soft limit raised to the hard one): a rebuild
// keeps one file open per piece, a split one per piece it writes.
void RaiseOpenFileLimit();
// The most descriptors this process may have open, as far as the limit tells; huge when unlimited.
std::uint64_t OpenFileLimit();
// Grows the process's table of descriptors to hold `count` of them (within the limit), leaving
// nothing open. Called while the process has one thread: the kernel grows the table as it fills,
// and once the table is shared by threads each growth waits for every core to pass a quiescent
// state, 17-26 ms each at 256 and 512 descriptors on a busy machine.
void ReserveDescriptors(std::uint64_t count);

}  // namespace parcelon
