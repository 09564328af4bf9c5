// SPDX-License-Identifier: MIT
// Standard input copied into a scratch file.
#include "app/StandardInput.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "parcelon/files/ScratchFile.h"

namespace parcelon {
namespace {

// Copies a descriptor that need not be seekable into a scratch file, at most 65536 bytes at a
// time, so the buffer stays the same size however long the input is.
constexpr std::size_t CHUNK = 1 << 16;

// Writes all of bytes at the end of fd, through interruptions and short writes.
bool WriteAll(int fd, const char* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        // After a short write of 40000 of 65536 bytes, the next pass starts at byte 40000 with
        // 25536 left.
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

SpooledInput Failed(std::string error) { return SpooledInput{nullptr, std::move(error)}; }

}  // namespace

SpooledInput SpoolInput(int descriptor) {
    const std::string folder = ScratchFolder();
    UniqueFd scratch = NamelessFileIn(folder);
    if (!scratch.Valid())
        return Failed("cannot make a temporary file in " + folder + " to hold it: " + std::strerror(errno) +
                      " (set TMPDIR to a folder that can be written)");
    std::vector<char> buffer(CHUNK);
    for (;;) {
        const ssize_t n = ::read(descriptor, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Failed(std::string("cannot be read: ") + std::strerror(errno));
        // Only zero marks the end: a pipe may give less than a full buffer long before it. Empty
        // input thus yields an empty file, not an error.
        if (n == 0) break;
        if (!WriteAll(scratch.Get(), buffer.data(), static_cast<std::size_t>(n)))
            return Failed("cannot be held in a temporary file in " + folder + ": " + std::strerror(errno) +
                          " (set TMPDIR to a folder with room)");
    }
    // Release hands the descriptor over, so scratch no longer closes it on return.
    return SpooledInput{std::make_shared<const SharedFile>(scratch.Release()), {}};
}

}  // namespace parcelon
