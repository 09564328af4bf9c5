// The text-mode output layer over POSIX file descriptors.
#include "app/TextModeFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace parcelon {

TextModeFile::TextModeFile(const char* fileName, Mode mode) {
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (mode == Mode::CreateOrTruncate ? O_TRUNC : 0);
    fd = ::open(fileName, flags, 0666);
    if (fd < 0) {
        failed = true;
        return;
    }
    if (mode == Mode::CreateKeep) {  // a stream opened without truncation starts at the end
        const off_t end = ::lseek(fd, 0, SEEK_END);
        if (end < 0) failed = true;
        else offset = end;
    }
}

TextModeFile::~TextModeFile() {
    if (fd >= 0) ::close(fd);
}

void TextModeFile::Seek(std::int64_t to) {
    if (to < 0) failed = true;
    if (!failed) offset = to;
}

void TextModeFile::Write(std::string_view text) {
    Write(std::span<const byte>(reinterpret_cast<const byte*>(text.data()), text.size()));
}

void TextModeFile::Write(std::span<const byte> data) {
    constexpr byte kCarriageReturn = 0x0D, kLineFeed = 0x0A;
    // Translated in chunks of up to 64 KiB, so that a block costs one system call per chunk stored;
    // the runs between line feeds are copied whole.
    const std::size_t capacity = std::min<std::size_t>(std::size_t{1} << 16, 2 * data.size() + 2);
    SecBlock<byte> storedBlock(capacity);
    byte* const stored = storedBlock.data();
    std::size_t used = 0;
    const byte* p = data.data();
    const byte* const end = p + data.size();
    while (p != end) {
        const auto* lineFeed = static_cast<const byte*>(std::memchr(p, kLineFeed, static_cast<std::size_t>(end - p)));
        for (std::size_t run = static_cast<std::size_t>((lineFeed ? lineFeed : end) - p); run != 0;) {
            const std::size_t n = std::min(run, capacity - used);
            std::memcpy(stored + used, p, n);
            used += n;
            p += n;
            run -= n;
            if (used == capacity) {
                WriteStored(stored, used);
                used = 0;
            }
        }
        if (!lineFeed) break;
        if (used + 2 > capacity) {
            WriteStored(stored, used);
            used = 0;
        }
        stored[used++] = kCarriageReturn;
        stored[used++] = kLineFeed;
        ++p;
    }
    WriteStored(stored, used);
}

void TextModeFile::WriteStored(const byte* data, std::size_t length) {
    while (length > 0 && !failed) {
        const ssize_t n = ::pwrite(fd, data, length, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            failed = true;
            return;
        }
        data += n;
        length -= static_cast<std::size_t>(n);
        offset += n;
    }
}

}  // namespace parcelon
