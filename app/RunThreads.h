// SPDX-License-Identifier: MIT
// RunThreads: the one pool of threads a program run makes, what it says when threads fail, and
// how the memory its threads free is kept.
#pragma once

#include <memory>
#include <string>

#include "parcelon/share/Workers.h"

namespace parcelon {

// "could not start 14 of 15 threads; going on with 1": the line a run prints once when `missing`
// of the `wanted` threads of its pool (its own thread among them) could not be started.
std::string ThreadShortfallLine(int missing, int wanted);

// The run's pool, whose runs use `threads` threads: a thread that cannot be started is reported on
// standard error, once, and the run goes on with the others. As a testing aid, the environment
// variable PARCELON_TEST_THREADS=K lets only the first K thread starts succeed, every later one
// failing as when the system gives no thread; this is the one place that reads it.
std::unique_ptr<WorkerPool> MakeRunPool(int threads);

// Has the run keep the large buffers it frees for its next ones instead of handing them back to the
// system one by one: blocks up to 32 MiB come from the heap, and the heap is not trimmed below
// 128 MiB. A split's slices, values and piece buffers were each mapped and unmapped on their own,
// and every unmapping of a process whose threads run on several cores interrupts all of them to
// flush their address caches; what is kept goes back when the run ends. With the C library's
// allocator (glibc); a no-op elsewhere.
void KeepFreedBuffers();

}  // namespace parcelon
