// The text-mode output layer over POSIX file descriptors.
#include "app/TextModeFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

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
    // Translated in stack-sized chunks so that a block costs one system call per 4 KiB stored.
    byte stored[4096];
    std::size_t used = 0;
    for (const byte b : data) {
        if (used + 2 > sizeof stored) {
            WriteStored(stored, used);
            used = 0;
        }
        if (b == kLineFeed) stored[used++] = kCarriageReturn;
        stored[used++] = b;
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
