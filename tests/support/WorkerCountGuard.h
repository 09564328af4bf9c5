// SPDX-License-Identifier: MIT
// WorkerCountGuard: the library's worker count put back as a test found it.
#pragma once

#include "parcelon/share/Workers.h"

namespace parcelon::test {

// Remembers the worker count when made and sets it again when it goes, whatever the test set.
class WorkerCountGuard {
public:
    WorkerCountGuard() = default;
    ~WorkerCountGuard() { SetWorkerCount(saved); }
    WorkerCountGuard(const WorkerCountGuard&) = delete;
    WorkerCountGuard& operator=(const WorkerCountGuard&) = delete;

private:
    int saved = WorkerCount();
};

}  // namespace parcelon::test
