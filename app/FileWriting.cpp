// SPDX-License-Identifier: MIT
// FileWriting: the signal dispositions, the limits and the test hooks of the programs' file writing.
#include "app/FileWriting.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <string_view>

#include "parcelon/files/OutputFolder.h"
#include "parcelon/files/TemporaryNames.h"

namespace parcelon {
namespace {

// The test hooks of the file writing, chosen by the environment of a test run. This is the one
// place that reads it: PARCELON_TEST_WRITES holds "hidden-names" to make new files under hidden
// names even where O_TMPFILE works, and "stop-before-naming" to stop the process with SIGSTOP just
// before each new file is named, so that a test can change the folder at that moment.
void ApplyTestHooks() {
    const char* hooks = std::getenv("PARCELON_TEST_WRITES");
    if (!hooks) return;
    const std::string_view chosen(hooks);
    if (chosen.find("hidden-names") != std::string_view::npos) SetNewFileMethod(NewFileMethod::HiddenName);
    if (chosen.find("stop-before-naming") != std::string_view::npos) SetBeforeNamingHook([] { ::raise(SIGSTOP); });
}

}  // namespace

void PrepareFileWriting() {
    RemoveTemporaryNamesOnSignals();
    ::signal(SIGXFSZ, SIG_IGN);
    ApplyTestHooks();
}

void RaiseOpenFileLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

std::uint64_t OpenFileLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return std::numeric_limits<std::uint64_t>::max();
    return limit.rlim_cur;
}

void ReserveDescriptors(std::uint64_t count) {
    // The kernel's first table already holds some dozens.
    constexpr std::uint64_t FIRST_TABLE = 64;
    const std::uint64_t limit = OpenFileLimit();
    const std::uint64_t highest = std::min(count, limit - std::min<std::uint64_t>(limit, 1));
    if (highest < FIRST_TABLE) return;
    const int any = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (any < 0) return;
    // A copy at that number grows the table to hold it; the table keeps its size once the copy goes.
    const int high = ::fcntl(any, F_DUPFD_CLOEXEC, static_cast<int>(std::min<std::uint64_t>(highest, 1 << 20)));
    if (high >= 0) ::close(high);
    ::close(any);
}

}  // namespace parcelon
