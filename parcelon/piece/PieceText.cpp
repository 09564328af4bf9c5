// SPDX-License-Identifier: MIT
// Shared read-only descriptors for piece texts, and the length of a text.
#include "parcelon/piece/PieceText.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace parcelon {

SharedFile::~SharedFile() { ::close(descriptor); }

std::shared_ptr<const SharedFile> SharedFile::OpenForReading(const std::string& path) {
    // O_NONBLOCK: opening a FIFO must not wait for a writer; reads of regular files ignore it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return nullptr;
    return std::make_shared<const SharedFile>(fd);
}

std::uint64_t TextLength(const PieceText& text) {
    if (text.length != PieceText::TO_THE_END) return text.length;
    struct stat st{};
    if (!text.file || ::fstat(text.file->Descriptor(), &st) != 0) return 0;
    const auto size = static_cast<std::uint64_t>(st.st_size);
    return size > text.offset ? size - text.offset : 0;
}

}  // namespace parcelon
