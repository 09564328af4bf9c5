// SPDX-License-Identifier: MIT
// DescriptorBuffer: positioned reads and buffered positioned writes of a borrowed descriptor.
#include "parcelon/files/DescriptorStream.h"

#include <unistd.h>

#include <cerrno>

#include "parcelon/files/FileErrors.h"

namespace parcelon {

// Serves a stream from one buffer and a file offset of its own. Underflow refills the buffer for
// reading; for writing, WritePending empties it on overflow or sync. Both directions share the
// buffer and the offset.
DescriptorBuffer::int_type DescriptorBuffer::underflow() {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    ssize_t got;
    do got = ::pread(fd, buffer.data(), buffer.size(), offset);
    while (got < 0 && errno == EINTR);
    if (got < 0) throw ReadErr();
    if (got == 0) return traits_type::eof();
    offset += got;
    setg(buffer.data(), buffer.data(), buffer.data() + got);
    return traits_type::to_int_type(*gptr());
}

bool DescriptorBuffer::WritePending() {
    const char* data = pbase();
    std::size_t left = static_cast<std::size_t>(pptr() - pbase());
    while (left != 0) {
        const ssize_t n = ::pwrite(fd, data, left, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        // A short write continues where it stopped: if 600 of 1000 bytes went out, the next call
        // sends 400 from an offset 600 higher.
        data += n;
        left -= static_cast<std::size_t>(n);
        offset += n;
    }
    setp(buffer.data(), buffer.data() + buffer.size());
    return true;
}

DescriptorBuffer::int_type DescriptorBuffer::overflow(int_type c) {
    // No put area exists before the first write, so the first overflow has nothing to write out.
    if (!pbase()) setp(buffer.data(), buffer.data() + buffer.size());
    else if (!WritePending()) return traits_type::eof();
    // An eof argument carries no character; not_eof turns it into a value that means success.
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
}

int DescriptorBuffer::sync() { return !pbase() || WritePending() ? 0 : -1; }

}  // namespace parcelon
