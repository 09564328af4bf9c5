// SPDX-License-Identifier: MIT
// getrandom for older emscripten releases, which declare it but do not define it: the bytes come
// from getentropy, the browser's crypto.getRandomValues, at most 256 a call as getentropy allows.
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "WasmCompat.h"

extern "C" ssize_t getrandom(void* buffer, std::size_t length, unsigned) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    for (std::size_t done = 0; done < length;) {
        const std::size_t part = length - done < 256 ? length - done : 256;
        if (getentropy(bytes + done, part) != 0) return -1;
        done += part;
    }
    return static_cast<ssize_t>(length);
}
