// SPDX-License-Identifier: MIT
// RunThreads: the run's pool with its shortfall line, the testing aid that fails thread starts, and
// the allocator's settings for the freed buffers.
#include "app/RunThreads.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <system_error>
#include <utility>

namespace parcelon {
namespace {

// The starts PARCELON_TEST_THREADS lets succeed, or -1 when it is not set to a count.
long AllowedThreadStarts() {
    const char* value = std::getenv("PARCELON_TEST_THREADS");
    if (!value || *value == '\0') return -1;
    char* end = nullptr;
    const long allowed = std::strtol(value, &end, 10);
    return *end == '\0' && allowed >= 0 ? allowed : -1;
}

}  // namespace

std::string ThreadShortfallLine(int missing, int wanted) {
    return "could not start " + std::to_string(missing) + " of " + std::to_string(wanted) + " threads; going on with " +
           std::to_string(wanted - missing);
}

std::unique_ptr<WorkerPool> MakeRunPool(int threads) {
    WorkerPool::Options options;
    options.threads = threads;
    options.onShortfall = [](int missing, int wanted) { std::cerr << ThreadShortfallLine(missing, wanted) << std::endl; };
    if (const long allowed = AllowedThreadStarts(); allowed >= 0)
        options.startThread = [left = allowed](std::function<void()> body) mutable {
            if (left == 0) throw std::system_error(EAGAIN, std::generic_category(), "thread start refused for a test");
            --left;
            return std::thread(std::move(body));
        };
    return std::make_unique<WorkerPool>(std::move(options));
}

void KeepFreedBuffers() {
#if defined(__GLIBC__)
    // Either setting also stops glibc from moving its mapping threshold by itself.
    constexpr int LARGEST_HEAP_BLOCK = 32 << 20;  // the most glibc takes for the threshold
    constexpr int KEPT_HEAP = 128 << 20;
    ::mallopt(M_MMAP_THRESHOLD, LARGEST_HEAP_BLOCK);
    ::mallopt(M_TRIM_THRESHOLD, KEPT_HEAP);
#endif
}

}  // namespace parcelon
