// SPDX-License-Identifier: MIT
// Restoring the lost pieces of a rebuilt file: which pieces to write again, where, and writing them.
#include "app/RestorePieces.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <set>
#include <vector>

#include "app/CollectPieces.h"
#include "app/OutputNames.h"
#include "app/SplitFile.h"
#include "parcelon/files/FileErrors.h"
#include "parcelon/files/OutputFolder.h"
#include "parcelon/piece/PieceFormat.h"

namespace parcelon {
namespace {

namespace fs = std::filesystem;

// What a restore does with one piece number: where it writes the piece, and what it says.
struct RestoreStep {
    int number;
    fs::path target;
    std::string note;    // after "Restored <target>"
    std::string reason;  // the same for a script: "missing", or what was wrong
};

// The file at a piece's name in folder, looked at through the folder's descriptor and never
// through a symbolic link: what it is, and the checks of what it holds.
struct FileAtName {
    bool exists = false;
    bool link = false;
    bool regular = false;
    int openError = 0;  // when it exists but cannot be opened
    std::vector<PieceCheck> checks;  // of a regular file
};

FileAtName LookAt(const OutputFolder& folder, const fs::path& target) {
    FileAtName found;
    const std::string name = target.filename().string();
    struct stat st{};
    if (::fstatat(folder.Descriptor(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        found.exists = errno != ENOENT;
        found.openError = errno;
        return found;
    }
    found.exists = true;
    found.link = S_ISLNK(st.st_mode);
    found.regular = S_ISREG(st.st_mode);
    if (!found.regular) return found;
    UniqueFd fd = folder.OpenForReading(name);
    if (!fd.Valid()) {
        found.openError = errno;
        return found;
    }
    NamedFile named{target.string(), LocatePiecesIn(std::make_shared<const SharedFile>(fd.Release()))};
    found.checks = CheckInFull(named);
    return found;
}

// Why a file at a piece's name must stay as it is, or nothing when it may be replaced. Only what
// was found to be this piece of this file, alone in its file, is replaced: damaged, or not in the
// form parcelon writes. A symbolic link is replaced itself, never followed; nothing of the user's
// is in it. Everything else is the user's, or another file's, and stays: other text, a piece of
// another file or of another number, a piece whose header cannot be read, a file that cannot be
// read. An intact copy of the piece gives "": nothing to say, nothing to write.
std::optional<std::string> KeepReason(const PieceGroup& group, const OutputFolder& folder, const fs::path& target,
                                      int number) {
    const FileAtName found = LookAt(folder, target);
    if (!found.exists || found.link) return std::nullopt;
    if (!found.regular && found.openError == 0) return "it is not a regular file";
    if (found.openError != 0) return std::string("it cannot be read: ") + std::strerror(found.openError);
    for (const PieceCheck& check : found.checks) {
        if (check.status == PieceStatus::Unreadable) return "it cannot be read";
        if (!check.headerRead) {
            if (check.status != PieceStatus::NotAPiece) return "its piece header cannot be read";
            continue;
        }
        const PieceHeader& h = check.header;
        if (h.fileName != group.header.fileName) return "it holds a piece of " + h.fileName;
        if (!SameFile(h, group.header)) return "it holds a piece of another file named " + h.fileName;
        if (h.pieceNo != number) return "it holds piece " + std::to_string(h.pieceNo) + ", not piece " + std::to_string(number);
        if (check.fileHoldsMore) return "it holds other text besides a piece";
        if (check.status == PieceStatus::Good && check.canonical) return "";
        return std::nullopt;  // this piece, damaged or changed: to be written again
    }
    return "it holds no piece";
}

// The pieces to write again: those missing or rejected, into the folder of the first named piece;
// good pieces that are not byte for byte as parcelon writes them, over their own file when it held
// nothing else, or else beside it under their own name when that name is free. Every folder is
// looked at through its descriptor, opened at the start of the run. Files at a piece's name that
// must stay as they are add their error to refusals.
std::vector<RestoreStep> PlanRestore(const PieceGroup& group, const std::string& prefix, const PieceFolders& folders,
                                     std::vector<std::string>& refusals) {
    std::vector<RestoreStep> steps;
    const fs::path folderPath = fs::path(group.pieces.front()->file).parent_path();
    std::size_t next = 0;
    for (int k = 1; k <= group.header.total; ++k) {
        const PieceCheck* good = next < group.good.size() && group.good[next]->header.pieceNo == k ? group.good[next++] : nullptr;
        if (good && good->canonical) continue;
        if (good && !good->fileHoldsMore) {
            steps.push_back({k, good->file, ": it was not in the form parcelon writes", "not in the form parcelon writes"});
            continue;
        }
        if (good) {
            const fs::path beside = fs::path(good->file).parent_path() / PieceName(prefix, k);
            const OutputFolder* folder = folders.Find(FolderOf(beside));
            if (!folder || !folder->Holds(beside.filename().string()))
                steps.push_back({k, beside, " beside " + good->file + ", which holds that piece among other text",
                                 "held among other text in " + good->file});
            continue;
        }
        const fs::path target = folderPath / PieceName(prefix, k);
        const OutputFolder* folder = folders.Find(FolderOf(target));
        if (!folder) {
            // Not opened at the start: the restore into it fails and says so.
            steps.push_back({k, target, "", ""});
            continue;
        }
        if (const std::optional<std::string> keep = KeepReason(group, *folder, target, k)) {
            if (keep->empty()) continue;
            refusals.push_back("left " + target.string() + " alone: " + *keep + "; piece " + std::to_string(k) +
                               " was not restored");
            continue;
        }
        std::string reason = "missing";
        for (const PieceCheck* piece : group.pieces)
            if (piece->header.pieceNo == k && piece->status != PieceStatus::Good) reason = piece->reason;
        steps.push_back({k, target, ": it was " + reason, reason});
    }
    return steps;
}

// The new files of a restore, one for each piece to write, each in the folder of its target as it
// was opened at the start of the run.
class RestoredFiles {
public:
    RestoredFiles(int total, const PieceFolders& folders) : folders(folders), files(static_cast<std::size_t>(total) + 1) {}

    // Makes the new file of step; false, with errno set, when it cannot be made.
    bool Create(const RestoreStep& step) {
        const OutputFolder* folder = folders.Find(FolderOf(step.target));
        if (!folder) {
            errno = folders.OpenError(FolderOf(step.target));
            return false;
        }
        std::optional<NewFile> made = NewFile::Create(*folder);
        if (!made) return false;
        files[Index(step.number)].emplace(std::move(*made));
        used.insert(folder);
        return true;
    }
    // The descriptor of piece k's new file, or -1 for a piece not restored.
    int Descriptor(int k) const { return files[Index(k)] ? files[Index(k)]->Descriptor() : -1; }
    NewFile& File(int k) { return *files[Index(k)]; }
    // Makes the names placed in every folder used durable; false, with errno set, when one refuses.
    bool SyncFolders() const {
        for (const OutputFolder* folder : used)
            if (::fsync(folder->Descriptor()) != 0) return false;
        return true;
    }

private:
    static std::size_t Index(int k) { return static_cast<std::size_t>(k); }

    const PieceFolders& folders;
    std::set<const OutputFolder*> used;
    std::vector<std::optional<NewFile>> files;  // by piece number
};

// Says why a piece could not be restored, and keeps it among the outcome's restore errors; false.
bool RestoreError(const std::string& message, FileOutcome& outcome, RunReport& report) {
    report.Error(message);
    outcome.restoreErrors.push_back(message);
    return false;
}

}  // namespace

bool RestorePieces(const PieceGroup& group, int rebuilt, const PieceFolders& folders, FileOutcome& outcome,
                   RunReport& report, WorkerPool* pool) {
    // parcelon never writes such a FILENAME, so there is no original piece to write again.
    if (!SafeOutputName(group.header.fileName)) {
        if (group.MissingNumbers().empty()) return true;
        return RestoreError("refusing the file name \"" + group.header.fileName + "\" from the pieces; its pieces cannot be restored",
                            outcome, report);
    }
    const std::string prefix = PieceNamePrefix(BaseName(group.header.fileName));
    std::vector<std::string> refusals;
    const std::vector<RestoreStep> steps = PlanRestore(group, prefix, folders, refusals);
    for (const std::string& refusal : refusals) RestoreError(refusal, outcome, report);
    const bool allWritable = refusals.empty();
    if (steps.empty()) return allWritable;
    RestoredFiles files(group.header.total, folders);
    for (const RestoreStep& step : steps) {
        if (!files.Create(step))
            return RestoreError("cannot write pieces into " + FolderOf(step.target).string() + ": " + std::strerror(errno),
                                outcome, report);
    }
    try {
        WritePieceSet({nullptr, group.header.fileName, group.header.needed, group.header.total, {}, false, rebuilt,
                       [&files](int k) { return files.Descriptor(k); }, pool});
    } catch (const FileErr&) {
        return RestoreError("cannot write the restored pieces of " + group.header.fileName, outcome, report);
    }
    for (const RestoreStep& step : steps) {
        if (!Place(files.File(step.number), step.target, true))
            return RestoreError("cannot write " + step.target.string(), outcome, report);
        report.Restored(step.target.string(), step.note);
        outcome.restored.push_back({step.number, step.target.string(), step.reason});
    }
    if (!files.SyncFolders())
        return RestoreError("cannot make the restored pieces of " + group.header.fileName + " durable: " + std::strerror(errno),
                            outcome, report);
    return allWritable;
}

}  // namespace parcelon
