// TextModeFile: the text-mode output layer. Linux stores a line feed unchanged, while piece files
// must hold CR LF line ends; this layer stores every 0x0A written as 0x0D 0x0A and counts offsets in
// stored bytes, as a text stream of a CR LF platform would.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "share/KernelChoice.h"
#include "share/Misc.h"

namespace parcelon {

// An open file written in text mode at an explicit stored-byte offset. It owns its file descriptor,
// closed on destruction, and the buffer in which written bytes take their stored form, made at the
// first write, reused by the later ones and wiped on destruction. Failures are remembered, not
// thrown: Failed() reports whether any open, seek or write so far went wrong, like the state flags
// of a stream.
class TextModeFile {
public:
    enum class Mode { CreateOrTruncate, CreateKeep };
    // The most bytes handed to the system in one write.
    static constexpr std::size_t LARGEST_STORED_BLOCK = std::size_t{1} << 16;

    // kernel: how line feeds are translated; the bytes stored are the same for both.
    TextModeFile(const char* fileName, Mode mode, KernelChoice kernel = DefaultKernel());
    // Writes into an open file, a file made through its folder's descriptor, say: takes a duplicate
    // of the borrowed descriptor, and with CreateOrTruncate cuts the file to length 0.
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

private:
    // A buffer that holds the stored form of at least the first length bytes of a write, or of
    // LARGEST_STORED_BLOCK bytes when that is less.
    SecBlock<byte>& StoredBuffer(std::size_t length);
    // Where a file opened without truncation starts: at its end, as a stream would.
    void StartAtEnd();
    void WriteStored(const byte* data, std::size_t length);

    int fd;
    KernelChoice kernel;
    std::unique_ptr<SecBlock<byte>> stored;
    std::int64_t offset = 0;
    bool failed = false;
};

}  // namespace parcelon
