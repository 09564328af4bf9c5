// SPDX-License-Identifier: MIT
// ReadFullyAt: pread until the range is read, the file ends or a read fails.
#include "parcelon/files/ReadAt.h"

#include <unistd.h>

#include <cerrno>

namespace parcelon {

ReadAtResult ReadFullyAt(int fd, void* into, std::size_t size, std::uint64_t offset) {
    ReadAtResult result;
    char* const buffer = static_cast<char*>(into);
    while (result.bytes < size) {
        const ssize_t n = ::pread(fd, buffer + result.bytes, size - result.bytes, static_cast<off_t>(offset + result.bytes));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) result.failed = true;
        if (n <= 0) break;
        result.bytes += static_cast<std::size_t>(n);
    }
    return result;
}

}  // namespace parcelon
