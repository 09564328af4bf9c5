// The text-mode output layer over POSIX file descriptors.
#include "app/TextModeFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "app/LineEndKernels.h"

namespace parcelon {

TextModeFile::TextModeFile(const char* fileName, Mode mode, KernelChoice kernel) : kernel(kernel) {
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (mode == Mode::CreateOrTruncate ? O_TRUNC : 0);
    fd = ::open(fileName, flags, 0666);
    if (fd < 0) {
        failed = true;
        return;
    }
    if (mode == Mode::CreateKeep) StartAtEnd();
}

TextModeFile::TextModeFile(int descriptor, Mode mode, KernelChoice kernel) : kernel(kernel) {
    fd = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    if (fd < 0 || (mode == Mode::CreateOrTruncate && ::ftruncate(fd, 0) != 0)) {
        failed = true;
        return;
    }
    if (mode == Mode::CreateKeep) StartAtEnd();
}

void TextModeFile::StartAtEnd() {
    const off_t end = ::lseek(fd, 0, SEEK_END);
    if (end < 0) failed = true;
    else offset = end;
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
    const byte* p = data.data();
    std::size_t left = data.size();
    if (left == 0) return;
    SecBlock<byte>& buffer = StoredBuffer(left);
    while (left != 0 && !failed) {  // the buffer holds at least one stored line feed, so every round moves on
        const LineEndsStored step = StoreLineEnds(p, left, buffer.data(), buffer.Size(), kernel);
        WriteStored(buffer.data(), step.stored);
        p += step.consumed;
        left -= step.consumed;
    }
}

SecBlock<byte>& TextModeFile::StoredBuffer(std::size_t length) {
    // Every byte stores as at most 2; the 32 bytes more let the translation take whole steps of 32.
    const std::size_t wanted = std::min(2 * length + 32, LARGEST_STORED_BLOCK);
    if (!stored || stored->Size() < wanted) stored = std::make_unique<SecBlock<byte>>(wanted);
    return *stored;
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
