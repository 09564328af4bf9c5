// SPDX-License-Identifier: MIT
// WalkFolder: listing folders through their descriptors, in name order.
#include "parcelon/files/FolderWalk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace parcelon {
namespace {

// Owns a directory stream, closed (with its descriptor) when the owner goes.
class FolderStream {
public:
    explicit FolderStream(DIR* stream) : stream(stream) {}
    FolderStream(const FolderStream&) = delete;
    FolderStream& operator=(const FolderStream&) = delete;
    ~FolderStream() {
        if (stream) ::closedir(stream);
    }
    DIR* Get() const { return stream; }

private:
    DIR* stream;
};

// The names in the folder, but "." and "..", sorted; nothing, with errno set, when they cannot be
// read. The listing reads through a descriptor of its own, opened from the folder's, so that the
// folder's own descriptor keeps its position.
std::optional<std::vector<std::string>> SortedNames(int folder) {
    UniqueFd listing(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!listing.Valid()) return std::nullopt;
    FolderStream stream(::fdopendir(listing.Get()));
    if (!stream.Get()) return std::nullopt;
    listing.Release();  // the stream closes it
    std::vector<std::string> names;
    for (errno = 0; const dirent* entry = ::readdir(stream.Get()); errno = 0) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    if (errno != 0) return std::nullopt;
    std::ranges::sort(names);
    return names;
}

bool SameInode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// An entry that is gone, or that turned into a link or another kind of file, between the look at it
// and its opening: passed over like those met as such.
bool ChangedMeanwhile(int error) { return error == ENOENT || error == ELOOP || error == ENOTDIR; }

// One walk: the visitor, and the folders from the walked one down to the one being listed.
class FolderWalker {
public:
    FolderWalker(bool recursive, const FolderVisitor& visit) : recursive(recursive), visit(visit) {}

    void Walk(int folder, const std::string& path) {
        struct stat self{};
        if (::fstat(folder, &self) != 0) {
            visit.failed(path, errno);
            return;
        }
        if (std::ranges::any_of(above, [&](const struct stat& a) { return SameInode(a, self); })) return;
        const std::optional<std::vector<std::string>> names = SortedNames(folder);
        if (!names) {
            visit.failed(path, errno);
            return;
        }
        above.push_back(self);
        for (const std::string& name : *names) Visit(folder, name, (std::filesystem::path(path) / name).string());
        above.pop_back();
    }

private:
    void Visit(int folder, const std::string& name, const std::string& path) {
        struct stat st{};
        if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (!ChangedMeanwhile(errno)) visit.failed(path, errno);
            return;
        }
        if (S_ISREG(st.st_mode)) OpenFile(folder, name, path);
        else if (S_ISDIR(st.st_mode) && recursive) OpenFolder(folder, name, path);
        else if (S_ISDIR(st.st_mode) && visit.passedOver) visit.passedOver(path);
    }

    // O_NONBLOCK: should a FIFO take the file's place meanwhile, opening it must not wait for a writer.
    void OpenFile(int folder, const std::string& name, const std::string& path) {
        UniqueFd file(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (!file.Valid()) {
            if (!ChangedMeanwhile(errno)) visit.failed(path, errno);
            return;
        }
        struct stat st{};
        if (::fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return;
        visit.found(path, std::move(file));
    }

    void OpenFolder(int folder, const std::string& name, const std::string& path) {
        const UniqueFd below(::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!below.Valid()) {
            if (!ChangedMeanwhile(errno)) visit.failed(path, errno);
            return;
        }
        Walk(below.Get(), path);
    }

    bool recursive;
    const FolderVisitor& visit;
    std::vector<struct stat> above;
};

}  // namespace

void WalkFolder(int folder, const std::string& path, bool recursive, const FolderVisitor& visit) {
    FolderWalker(recursive, visit).Walk(folder, path);
}

}  // namespace parcelon
