// SPDX-License-Identifier: MIT
// SameContents: two files compared block by block.
#include "parcelon/files/SameContents.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace parcelon {
namespace {

constexpr std::size_t BLOCK = 1 << 16;

// Reads up to size bytes at offset, through interruptions and short reads; -1 on a read error.
ssize_t ReadFully(int fd, char* into, std::size_t size, off_t offset) {
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::pread(fd, into + got, size - got, offset + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

}  // namespace

Comparison SameContents(int a, int b) {
    struct stat sa{}, sb{};
    if (::fstat(a, &sa) != 0 || ::fstat(b, &sb) != 0) return Comparison::ReadError;
    if (!S_ISREG(sa.st_mode) || !S_ISREG(sb.st_mode) || sa.st_size != sb.st_size) return Comparison::Different;
    std::vector<char> blockA(BLOCK), blockB(BLOCK);
    for (off_t at = 0;;) {
        const ssize_t na = ReadFully(a, blockA.data(), BLOCK, at), nb = ReadFully(b, blockB.data(), BLOCK, at);
        if (na < 0 || nb < 0) return Comparison::ReadError;
        // A file that grew or shrank since its size was taken differs from one that did not.
        if (na != nb || std::memcmp(blockA.data(), blockB.data(), static_cast<std::size_t>(na)) != 0)
            return Comparison::Different;
        if (na == 0) return Comparison::Same;
        at += na;
    }
}

}  // namespace parcelon
