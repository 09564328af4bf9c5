// SPDX-License-Identifier: MIT
// ReadFullyAt: a read of a byte range of a file through its descriptor, whatever its offset is.
#pragma once

#include <cstddef>
#include <cstdint>

namespace parcelon {

struct ReadAtResult {
    std::size_t bytes = 0;  // read into the buffer, from its start
    bool failed = false;    // a read error ended it
};

// Reads size bytes at offset of the borrowed descriptor into `into`, through interruptions and short
// reads; it stops early only at the end of the file or at a read error, keeping what came before.
ReadAtResult ReadFullyAt(int fd, void* into, std::size_t size, std::uint64_t offset);

}  // namespace parcelon
