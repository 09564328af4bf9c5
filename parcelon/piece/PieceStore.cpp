// SPDX-License-Identifier: MIT
// The temporary store of rewritten pieces.
#include "parcelon/piece/PieceStore.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "parcelon/files/ReadAt.h"
#include "parcelon/files/ScratchFile.h"

namespace parcelon {

namespace {

// A file that lives in memory only and has no name anywhere; none where the system has no such files.
UniqueFd MemoryFile() {
#if defined(__linux__) && defined(MFD_CLOEXEC)
    return UniqueFd(::memfd_create("parcelon-pieces", MFD_CLOEXEC));
#else
    return UniqueFd();
#endif
}

}  // namespace

PieceStore::PieceStore(Keeping keeping) {
    UniqueFd fd = keeping == Keeping::Memory ? MemoryFile() : UniqueFd();
    // An invalid descriptor here means either that the folder was asked for or that no memory file
    // could be made, so both cases take the same path.
    if (!fd.Valid()) {
        const std::string folder = ScratchFolder();
        fd = NamelessFileIn(folder);
        if (!fd.Valid()) throw StoreError{"cannot make a temporary file in " + folder + ": " + std::strerror(errno)};
    }
    file = std::make_shared<const SharedFile>(fd.Release());
    buffered.reserve(BUFFER_SIZE);
}

void PieceStore::Append(std::string_view bytes) {
    if (buffered.size() + bytes.size() > BUFFER_SIZE) Flush();
    // The flush above has already emptied the buffer in this case, so assign drops nothing and the
    // bytes keep their order.
    if (bytes.size() > BUFFER_SIZE) {
        buffered.assign(bytes);
        Flush();
        return;
    }
    buffered.append(bytes);
}

void PieceStore::Flush() {
    std::size_t done = 0;
    // A short write goes on from where it stopped; once failed is set, no later flush writes
    // again.
    while (done < buffered.size() && !failed) {
        const ssize_t n = ::pwrite(file->Descriptor(), buffered.data() + done, buffered.size() - done,
                                   static_cast<off_t>(written + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) failed = true;
        else done += static_cast<std::size_t>(n);
    }
    // Counts the bytes even after a failure, so that Size() and later offsets stay consistent;
    // Failed() tells of the loss.
    written += buffered.size();
    buffered.clear();
}

std::size_t PieceStore::ReadAt(std::uint64_t offset, char* into, std::size_t size) {
    // With 65536 bytes written, 100 bytes at 65500 end at 65600, partly in the buffer, and force a
    // flush.
    if (offset + size > written) Flush();
    return ReadFullyAt(file->Descriptor(), into, size, offset).bytes;
}

PieceText PieceStore::Text(std::uint64_t offset, std::uint64_t length) {
    // The text is read through the descriptor, which cannot see the buffer.
    Flush();
    return PieceText{file, offset, length};
}

}  // namespace parcelon
