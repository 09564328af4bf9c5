// SPDX-License-Identifier: MIT
// OutputFolder and NewFile: files written into a folder held open, created without a name (or
// under a hidden one) and named only once they are complete.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "parcelon/files/TemporaryNames.h"
#include "parcelon/files/UniqueFd.h"

namespace parcelon {

// How NewFile makes its files. Unnamed uses O_TMPFILE where the folder's file system takes it and
// hidden names elsewhere; HiddenName always takes the second way, so that tests reach it.
enum class NewFileMethod { Unnamed, HiddenName };
void SetNewFileMethod(NewFileMethod method);

// A test hook, called just before the step that gives a new file its name (the link, or the rename
// over an existing name), so that a test can change the folder at that moment. None by default.
void SetBeforeNamingHook(void (*hook)());

// A folder opened once; every file operation of the run in it is relative to its descriptor, so a
// folder renamed or replaced by a link during the run does not change where files go. Owns the
// descriptor, shared with the NewFiles made in it.
class OutputFolder {
public:
    // Nothing, with errno set, when the folder cannot be opened.
    static std::optional<OutputFolder> Open(const std::filesystem::path& folder);

    int Descriptor() const { return fd->Get(); }
    // Whether anything, a link included, has this name in the folder.
    bool Holds(const std::string& name) const;
    // Opens the file of this name in the folder for reading, without blocking and never through a
    // symbolic link (ELOOP then); none, with errno set, when it cannot be opened.
    UniqueFd OpenForReading(const std::string& name) const;
    // Makes the names placed in the folder so far durable (fsync of the folder); false with errno
    // when the file system refuses.
    bool Sync() const;

private:
    explicit OutputFolder(UniqueFd fd) : fd(std::make_shared<UniqueFd>(std::move(fd))) {}
    friend class NewFile;

    std::shared_ptr<const UniqueFd> fd;
};

// A file being written in an OutputFolder. Until Name succeeds it is either unnamed (O_TMPFILE), so
// nothing of it can be left behind, or it has a hidden name (NewHiddenName), registered for removal
// on a signal and removed when the object goes. It is written,
// read and given its mode through its descriptor only, never by a name. Owns the descriptor and
// shares the folder's.
class NewFile {
public:
    // Nothing, with errno set, when no file can be created in the folder. The mode is taken less
    // the process's umask, as open takes it.
    static std::optional<NewFile> Create(const OutputFolder& folder, mode_t mode = 0600);
    NewFile(NewFile&&) noexcept;
    NewFile& operator=(NewFile&&) = delete;
    ~NewFile();

    // Open for reading and writing.
    int Descriptor() const { return fd.Get(); }
    bool SetMode(mode_t mode) const;
    // Flushes the file's data to the disk (fdatasync), so that a name given afterwards never holds
    // less than what was written; false with errno when that fails.
    bool SyncData() const;
    // Gives the file name in its folder. Without replace an existing name, a link included, is
    // never replaced; with replace it is, and a link there is replaced, never followed. On failure
    // errno tells why; ECANCELED says that the name turned out to hold another file than this one
    // (its hidden name was swapped during the run), and that name has been removed again.
    bool Name(const std::string& name, bool replace);
    bool Named() const { return named; }
    // Leaves the file without any name (its hidden one, if it has one, is removed) and hands over
    // the descriptor: scratch space that is gone once the descriptor closes, whatever ends the run.
    // Nothing, with errno set, when the hidden name cannot be removed.
    UniqueFd TakeNameless() &&;

private:
    struct Hidden;  // the hidden name and its registration

    NewFile(std::shared_ptr<const UniqueFd> folder, UniqueFd fd, std::unique_ptr<Hidden> hidden);
    bool LinkUnnamed(const std::string& name);
    bool RenameHidden(const std::string& name, bool replace);
    bool IsThisFile(const std::string& name) const;

    std::shared_ptr<const UniqueFd> folder;
    UniqueFd fd;
    std::unique_ptr<Hidden> hidden;  // null for an unnamed file
    bool named = false;
};

}  // namespace parcelon
