// SPDX-License-Identifier: MIT
// Shared read-only descriptors for piece texts.
#include "parcelon/piece/PieceText.h"

#include <fcntl.h>
#include <unistd.h>

namespace parcelon {

SharedFile::~SharedFile() { ::close(descriptor); }

std::shared_ptr<const SharedFile> SharedFile::OpenForReading(const std::string& path) {
    // O_NONBLOCK: opening a FIFO must not wait for a writer; reads of regular files ignore it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return nullptr;
    return std::make_shared<const SharedFile>(fd);
}

}  // namespace parcelon
