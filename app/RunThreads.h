// SPDX-License-Identifier: MIT
// RunThreads: the one pool of threads a program run makes, and what it says when threads fail.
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

}  // namespace parcelon
