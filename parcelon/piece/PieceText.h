// SPDX-License-Identifier: MIT
// Where the text of one piece is read from: a range of an open file, shared by every piece found in
// it, so that a file named once is opened once and never again by name.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <string>

namespace parcelon {

// An open descriptor, closed when the last holder lets go of it.
class SharedFile {
public:
    explicit SharedFile(int descriptor) : descriptor(descriptor) {}
    ~SharedFile();
    SharedFile(const SharedFile&) = delete;
    SharedFile& operator=(const SharedFile&) = delete;

    // Opens path for reading; nothing when it cannot be opened (errno tells why).
    static std::shared_ptr<const SharedFile> OpenForReading(const std::string& path);

    int Descriptor() const { return descriptor; }

private:
    int descriptor;
};

// The bytes [offset, offset + length) of a shared file; a length past the end means "to the end".
// It shares the ownership of the file with every other text of it.
struct PieceText {
    static constexpr std::uint64_t TO_THE_END = std::numeric_limits<std::uint64_t>::max();

    std::shared_ptr<const SharedFile> file;
    std::uint64_t offset = 0;
    std::uint64_t length = TO_THE_END;
};

// The number of bytes of the text: its range's, or its file's from the offset on; 0 when the size
// of the file cannot be learned.
std::uint64_t TextLength(const PieceText& text);

}  // namespace parcelon
