// SPDX-License-Identifier: MIT
// Tests of what the programs set up before they write: the table of descriptors grown ahead.
#include "app/FileWriting.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

namespace parcelon {
namespace {

namespace fs = std::filesystem;

std::size_t OpenDescriptors() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

// Growing the table leaves nothing open, and a file opened after it gets the lowest free number as
// ever; a count beyond the limit is held to it, one too small does nothing.
TEST(FileWriting, ReservingDescriptorsLeavesNoneOpen) {
    const std::size_t before = OpenDescriptors();
    for (const std::uint64_t count : {std::uint64_t{10}, std::uint64_t{700}, OpenFileLimit() + 1000}) {
        ReserveDescriptors(count);
        EXPECT_EQ(OpenDescriptors(), before) << count;
    }
    const int probe = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(probe, 0);
    const int again = ::dup(probe);
    EXPECT_EQ(again, probe + 1);
    ::close(again);
    ::close(probe);
}

}  // namespace
}  // namespace parcelon
