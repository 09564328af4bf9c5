// SPDX-License-Identifier: MIT
// PieceStore: an unnamed temporary file that holds pieces rewritten in the form parcelon writes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "parcelon/piece/PieceText.h"

namespace parcelon {

// Bytes appended at its end and read back from any offset. The file has no name from the start, so
// nothing is left behind however the process ends; it is removed when the last piece text that
// refers to it goes. Appends are gathered in a buffer of its own; reads see them all.
class PieceStore {
public:
    // Where the store keeps its bytes: an unnamed file of $TMPDIR (or /tmp), so that memory stays
    // bounded, or memory alone, which needs no writable folder (an anonymous memory file where the
    // system has one, else as TemporaryFolder).
    enum class Keeping { TemporaryFolder, Memory };

    // Throws StoreError when no temporary file can be made.
    explicit PieceStore(Keeping keeping = Keeping::TemporaryFolder);

    std::uint64_t Size() const { return written + buffered.size(); }
    void Append(std::string_view bytes);
    // Reads up to size bytes at offset; returns the count read.
    std::size_t ReadAt(std::uint64_t offset, char* into, std::size_t size);
    // The range [offset, offset + length) as a piece text; appends must be done with it by then.
    PieceText Text(std::uint64_t offset, std::uint64_t length);
    // Whether every append reached the file.
    bool Failed() const { return failed; }

    struct StoreError {
        std::string message;
    };

private:
    static constexpr std::size_t BUFFER_SIZE = 1 << 16;
    void Flush();

    std::shared_ptr<const SharedFile> file;
    std::string buffered;
    std::uint64_t written = 0;
    bool failed = false;
};

}  // namespace parcelon
