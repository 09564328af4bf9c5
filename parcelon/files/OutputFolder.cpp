// SPDX-License-Identifier: MIT
// OutputFolder and NewFile: creating files through a folder descriptor and naming them safely.
#include "parcelon/files/OutputFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace parcelon {
namespace {

NewFileMethod newFileMethod = NewFileMethod::Unnamed;
void (*beforeNaming)() = nullptr;

constexpr int MOST_NAME_TRIES = 100;

void BeforeNaming() {
    if (beforeNaming) beforeNaming();
}

// An unnamed file can only be given a name through its /proc/self/fd entry: AT_EMPTY_PATH would
// need a capability that a user lacks.
bool ProcFdAvailable() {
    static const bool available = ::access("/proc/self/fd", X_OK) == 0;
    return available;
}

std::string ProcPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

bool SameInode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

void SetNewFileMethod(NewFileMethod method) { newFileMethod = method; }
void SetBeforeNamingHook(void (*hook)()) { beforeNaming = hook; }

std::optional<OutputFolder> OutputFolder::Open(const std::filesystem::path& folder) {
    const char* path = folder.empty() ? "." : folder.c_str();
    UniqueFd fd(::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.Valid()) return std::nullopt;
    return OutputFolder(std::move(fd));
}

bool OutputFolder::Holds(const std::string& name) const {
    struct stat st{};
    return ::fstatat(Descriptor(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

UniqueFd OutputFolder::OpenForReading(const std::string& name) const {
    return UniqueFd(::openat(Descriptor(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
}

bool OutputFolder::Sync() const { return ::fsync(Descriptor()) == 0; }

// The hidden name is registered before the file is made, so that a signal at any moment finds it.
struct NewFile::Hidden {
    Hidden(int dirfd, std::string hiddenName) : name(std::move(hiddenName)), entry(dirfd, name.c_str()) {}
    std::string name;
    TemporaryName entry;
};

NewFile::NewFile(std::shared_ptr<const UniqueFd> folder, UniqueFd fd, std::unique_ptr<Hidden> hidden)
    : folder(std::move(folder)), fd(std::move(fd)), hidden(std::move(hidden)) {}

NewFile::NewFile(NewFile&&) noexcept = default;

NewFile::~NewFile() {
    if (hidden && !named) ::unlinkat(folder->Get(), hidden->name.c_str(), 0);
}

std::optional<NewFile> NewFile::Create(const OutputFolder& folder, mode_t mode) {
    const int dirfd = folder.Descriptor();
    if (newFileMethod == NewFileMethod::Unnamed && ProcFdAvailable()) {
        UniqueFd fd(::openat(dirfd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode));
        if (fd.Valid()) return NewFile(folder.fd, std::move(fd), nullptr);
        // Refused (an overlay file system before Linux 6.6, say): a hidden name serves instead.
    }
    for (int attempt = 0; attempt < MOST_NAME_TRIES; ++attempt) {
        auto hidden = std::make_unique<Hidden>(dirfd, NewHiddenName());
        if (!hidden->entry.Registered()) {
            errno = EMFILE;  // the list of hidden names is full
            return std::nullopt;
        }
        const CreationWindow window;
        if (!window.Allowed()) {
            errno = EINTR;
            return std::nullopt;
        }
        UniqueFd fd(::openat(dirfd, hidden->name.c_str(), O_CREAT | O_EXCL | O_NOFOLLOW | O_RDWR | O_CLOEXEC, mode));
        if (fd.Valid()) return NewFile(folder.fd, std::move(fd), std::move(hidden));
        if (errno != EEXIST) return std::nullopt;
    }
    return std::nullopt;
}

UniqueFd NewFile::TakeNameless() && {
    if (hidden && !named) {
        if (::unlinkat(folder->Get(), hidden->name.c_str(), 0) != 0) return UniqueFd();
        hidden.reset();
    }
    return std::move(fd);
}

bool NewFile::SetMode(mode_t mode) const { return ::fchmod(fd.Get(), mode) == 0; }

bool NewFile::SyncData() const { return ::fdatasync(fd.Get()) == 0; }

bool NewFile::Name(const std::string& name, bool replace) {
    if (!hidden && !replace) {
        BeforeNaming();
        named = LinkUnnamed(name);
        return named;
    }
    // linkat never replaces a name: an unnamed file first gets a hidden one, which is renamed over.
    for (int attempt = 0; !hidden && attempt < MOST_NAME_TRIES; ++attempt) {
        auto linked = std::make_unique<Hidden>(folder->Get(), NewHiddenName());
        if (!linked->entry.Registered()) {
            errno = EMFILE;  // the list of hidden names is full
            return false;
        }
        const CreationWindow window;
        if (!window.Allowed()) {
            errno = EINTR;
            return false;
        }
        if (LinkUnnamed(linked->name)) hidden = std::move(linked);
        else if (errno != EEXIST) return false;
    }
    if (!hidden) return false;
    BeforeNaming();
    return RenameHidden(name, replace);
}

bool NewFile::LinkUnnamed(const std::string& name) {
    return ::linkat(AT_FDCWD, ProcPath(fd.Get()).c_str(), folder->Get(), name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

// The hidden name may have been swapped for anything, a link included, since the file was made:
// what now has the name is checked to be this file.
bool NewFile::RenameHidden(const std::string& name, bool replace) {
    const int dirfd = folder->Get();
    const char* from = hidden->name.c_str();
    int moved = replace ? ::renameat(dirfd, from, dirfd, name.c_str())
                        : ::renameat2(dirfd, from, dirfd, name.c_str(), RENAME_NOREPLACE);
    if (moved != 0 && !replace && (errno == EINVAL || errno == ENOSYS)) {
        // No atomic rename that keeps an existing target here; a hard link never replaces either.
        moved = ::linkat(dirfd, from, dirfd, name.c_str(), 0);
        if (moved == 0) ::unlinkat(dirfd, from, 0);
    }
    if (moved != 0) return false;
    hidden.reset();
    if (!IsThisFile(name)) {
        // What was renamed is not this file: it must not stay under the name the run gives.
        ::unlinkat(dirfd, name.c_str(), 0);
        errno = ECANCELED;
        return false;
    }
    named = true;
    return true;
}

bool NewFile::IsThisFile(const std::string& name) const {
    struct stat written{}, found{};
    return ::fstat(fd.Get(), &written) == 0 && ::fstatat(folder->Get(), name.c_str(), &found, AT_SYMLINK_NOFOLLOW) == 0 &&
           SameInode(written, found);
}

}  // namespace parcelon
