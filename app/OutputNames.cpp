// SPDX-License-Identifier: MIT
// The names of unparcelon's output: safe names, the folder beside a target, and naming a file.
#include "app/OutputNames.h"

#include <sys/stat.h>
#include <unistd.h>

namespace parcelon {

namespace fs = std::filesystem;

std::optional<std::string> SafeOutputName(const std::string& fileName) {
    const std::size_t cut = fileName.find_last_of("/\\");
    std::string name = cut == std::string::npos ? fileName : fileName.substr(cut + 1);
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    for (const char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return std::nullopt;
    return name;
}

fs::path FolderOf(const fs::path& target) { return target.parent_path().empty() ? fs::path(".") : target.parent_path(); }

bool Exists(const fs::path& path) {
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0;
}

namespace {

// A new file is made private; a rebuilt file or restored piece gets the permissions a new file
// usually has.
mode_t UsualMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

// The data reach the disk before the name does, so that after a crash the name holds the whole
// file or is not there.
bool Place(NewFile& file, const fs::path& target, bool replace) {
    return file.SetMode(UsualMode()) && ::fdatasync(file.Descriptor()) == 0 && file.Name(target.filename().string(), replace);
}

}  // namespace parcelon
