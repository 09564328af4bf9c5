// SPDX-License-Identifier: MIT
// The text-mode output layer over POSIX file descriptors.
#include "app/TextModeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "parcelon/kernels/KernelTable.h"

namespace parcelon {

namespace {

// A link put back as fast as it is removed makes the replacement give up after this many rounds.
constexpr int LINK_REPLACEMENT_ROUNDS = 3;

}  // namespace

TextModeFile::TextModeFile(const char* fileName, Mode mode, KernelChoice kernel) : kernel(kernel) {
    fd = OpenNoFollow(fileName, mode);
    // O_NOFOLLOW reports a symbolic link as ELOOP. Only the link is removed, never what it names;
    // O_EXCL then makes sure that no link put back meanwhile is followed either.
    for (int round = 0; fd < 0 && errno == ELOOP && mode == Mode::CreateOrTruncate && round < LINK_REPLACEMENT_ROUNDS;
         ++round) {
        if (::unlink(fileName) != 0 && errno != ENOENT) break;
        fd = ::open(fileName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST) errno = ELOOP;  // taken again meanwhile: try once more
    }
    if (fd < 0) {
        failed = true;
        return;
    }
    TakeOpened(mode == Mode::CreateOrTruncate);
    if (!failed && mode != Mode::CreateOrTruncate) StartAtEnd();
}

TextModeFile::TextModeFile(int descriptor, Mode mode, KernelChoice kernel) : kernel(kernel) {
    // Borrowed, not duplicated: a split writing a thousand pieces through their descriptors needs
    // no descriptor more per writing thread. Every write names its offset, so sharing it is safe.
    fd = descriptor;
    owned = false;
    if (fd < 0) {
        failed = true;
        return;
    }
    TakeOpened(mode == Mode::CreateOrTruncate);
    if (!failed && mode != Mode::CreateOrTruncate) StartAtEnd();
}

// A file opened without truncation is written from its end on.
void TextModeFile::StartAtEnd() {
    const off_t end = ::lseek(fd, 0, SEEK_END);
    if (end < 0) failed = true;
    else offset = end;
}

int TextModeFile::OpenNoFollow(const char* fileName, Mode mode) {
    // O_NONBLOCK keeps a FIFO without a reader from blocking the open; TakeOpened refuses it anyway.
    const int flags = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (mode == Mode::Existing ? 0 : O_CREAT);
    return ::open(fileName, flags, 0666);
}

void TextModeFile::TakeOpened(bool truncate) {
    struct stat st{};
    // An empty file is not cut again: on ext4 cutting a file to 0 makes its next close start the
    // write-back of all it holds, a wait that a new piece file has no need of.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (truncate && st.st_size != 0 && ::ftruncate(fd, 0) != 0)) {
        failed = true;
        return;
    }
    identity = FileIdentity{st.st_dev, st.st_ino};
}

TextModeFile::~TextModeFile() {
    if (fd >= 0 && owned) ::close(fd);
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
        const LineEndsStored step = Kernels(kernel).storeLineEnds(p, left, buffer.data(), buffer.Size());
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
