// SPDX-License-Identifier: MIT
// SameContents: two files compared block by block.
#include "parcelon/files/SameContents.h"

#include "parcelon/files/ReadAt.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace parcelon {
namespace {

constexpr std::size_t BLOCK = 1 << 16;


}  // namespace

Comparison SameContents(int a, int b) {
    struct stat sa{}, sb{};
    if (::fstat(a, &sa) != 0 || ::fstat(b, &sb) != 0) return Comparison::ReadError;
    if (!S_ISREG(sa.st_mode) || !S_ISREG(sb.st_mode) || sa.st_size != sb.st_size) return Comparison::Different;
    std::vector<char> blockA(BLOCK), blockB(BLOCK);
    for (std::uint64_t at = 0;;) {
        const ReadAtResult ra = ReadFullyAt(a, blockA.data(), BLOCK, at), rb = ReadFullyAt(b, blockB.data(), BLOCK, at);
        if (ra.failed || rb.failed) return Comparison::ReadError;
        // A file that grew or shrank since its size was taken differs from one that did not.
        if (ra.bytes != rb.bytes || std::memcmp(blockA.data(), blockB.data(), ra.bytes) != 0) return Comparison::Different;
        if (ra.bytes == 0) return Comparison::Same;
        at += ra.bytes;
    }
}

}  // namespace parcelon
