// SPDX-License-Identifier: MIT
// TextModeFile: the text-mode output layer. Linux stores a line feed unchanged, while piece files
// must hold CR LF line ends; this layer stores every 0x0A written as 0x0D 0x0A and counts offsets in
// stored bytes, as a text stream of a CR LF platform would.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "parcelon/kernels/KernelChoice.h"
#include "parcelon/share/Misc.h"

namespace parcelon {

// Which file an open descriptor refers to, whatever name it has.
struct FileIdentity {
    dev_t device;
    ino_t inode;
    bool operator==(const FileIdentity&) const = default;
};

// An open file written in text mode at an explicit stored-byte offset. It owns the file descriptor
// it opened, closed on destruction (a descriptor given to it stays borrowed), and the buffer in which written bytes take their stored form, made at the
// first write, reused by the later ones and wiped on destruction. Failures are remembered, not
// thrown: Failed() reports whether any open, seek or write so far went wrong, like the state flags
// of a stream. Only a regular file is written: a name that is a symbolic link is never followed,
// and a FIFO, device or directory in its place is a failed open.
class TextModeFile {
public:
    // CreateOrTruncate replaces a symbolic link of that name by a new empty file; CreateKeep fails
    // on one; Existing opens only a file that is already there.
    enum class Mode { CreateOrTruncate, CreateKeep, Existing };
    // The most bytes handed to the system in one write.
    static constexpr std::size_t LARGEST_STORED_BLOCK = std::size_t{1} << 16;

    // kernel: how line feeds are translated; the bytes stored are the same for both.
    TextModeFile(const char* fileName, Mode mode, KernelChoice kernel = DefaultKernel());
    // Writes into an open file, a file made through its folder's descriptor, say: writes through the
    // borrowed descriptor, which must outlive this object, and with CreateOrTruncate cuts the file
    // to length 0. It must be a regular file, as above.
    TextModeFile(int descriptor, Mode mode, KernelChoice kernel = DefaultKernel());
    ~TextModeFile();
    TextModeFile(const TextModeFile&) = delete;
    TextModeFile& operator=(const TextModeFile&) = delete;

    // Moves the write position to a stored-byte offset; a negative offset fails.
    void Seek(std::int64_t offset);
    // Writes the bytes, each line feed stored as CR LF.
    void Write(std::span<const byte> data);
    void Write(std::string_view text);
    // Writes bytes that are already in their stored form, unchanged.
    void WriteStoredForm(std::span<const byte> stored) { WriteStored(stored.data(), stored.size()); }
    // The stored-byte offset of the next write, or -1 once the file has failed.
    std::int64_t Tell() const { return failed ? -1 : offset; }
    bool Failed() const { return failed; }
    // The file that was opened; nothing when the open failed.
    std::optional<FileIdentity> Identity() const { return identity; }

private:
    // Opens the name for writing without following a link; -1 with errno when that fails.
    static int OpenNoFollow(const char* fileName, Mode mode);
    // Checks that the open file is a regular one and notes which it is; truncates it when asked.
    void TakeOpened(bool truncate);
    void StartAtEnd();
    // A buffer that holds the stored form of at least the first length bytes of a write, or of
    // LARGEST_STORED_BLOCK bytes when that is less.
    SecBlock<byte>& StoredBuffer(std::size_t length);
    void WriteStored(const byte* data, std::size_t length);

    int fd;
    bool owned = true;
    KernelChoice kernel;
    std::unique_ptr<SecBlock<byte>> stored;
    std::optional<FileIdentity> identity;
    std::int64_t offset = 0;
    bool failed = false;
};

}  // namespace parcelon
