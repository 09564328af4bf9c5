// SPDX-License-Identifier: MIT
// Restoring the lost pieces of a rebuilt file: which pieces to write again, where, and writing them.
#include "app/RestorePieces.h"

#include <sys/stat.h>

#include <map>
#include <optional>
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

// Why a file at a piece's name must stay as it is, or nothing when it may be replaced: it is an
// intact copy of the piece, it holds a piece of another file, or it is the user's document or mail.
std::optional<std::string> KeepReason(const PieceGroup& group, const fs::path& file, int number) {
    struct stat st{};
    if (::lstat(file.c_str(), &st) != 0) return std::nullopt;
    NamedFile named{file.string(), LocatePieces(file.string())};
    for (const PieceCheck& check : CheckInFull(named)) {
        if (!check.headerRead) continue;
        const PieceHeader& h = check.header;
        if (check.status == PieceStatus::Good && SameFile(h, group.header) && h.pieceNo == number && check.canonical)
            return "";  // intact, though not named: nothing to say
        if (h.fileName != group.header.fileName) return "it holds a piece of " + h.fileName;
        if (check.fileHoldsMore) return "it holds other text besides a piece";
    }
    return std::nullopt;
}

// The pieces to write again: those missing or rejected, into the folder of the first named piece;
// good pieces that are not byte for byte as parcelon writes them, over their own file when it held
// nothing else, or else beside it under their own name when that name is free.
// Files at a piece's name that must stay as they are add their error to refusals.
std::vector<RestoreStep> PlanRestore(const PieceGroup& group, const std::string& prefix, std::vector<std::string>& refusals) {
    std::vector<RestoreStep> steps;
    const fs::path folder = fs::path(group.pieces.front()->file).parent_path();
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
            if (!Exists(beside))
                steps.push_back({k, beside, " beside " + good->file + ", which holds that piece among other text",
                                 "held among other text in " + good->file});
            continue;
        }
        const fs::path target = folder / PieceName(prefix, k);
        if (const std::optional<std::string> keep = KeepReason(group, target, k)) {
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

// The new files of a restore, one for each piece to write, in the folders of their targets; each
// folder is opened once.
class RestoredFiles {
public:
    explicit RestoredFiles(int total) : files(static_cast<std::size_t>(total) + 1) {}

    // Makes the new file of step; false when it cannot be made.
    bool Create(const RestoreStep& step) {
        const fs::path folderPath = FolderOf(step.target);
        auto folder = folders.find(folderPath);
        if (folder == folders.end()) {
            std::optional<OutputFolder> opened = OutputFolder::Open(folderPath);
            if (!opened) return false;
            folder = folders.emplace(folderPath, std::move(*opened)).first;
        }
        std::optional<NewFile> made = NewFile::Create(folder->second);
        if (!made) return false;
        files[Index(step.number)].emplace(std::move(*made));
        return true;
    }
    // The descriptor of piece k's new file, or -1 for a piece not restored.
    int Descriptor(int k) const { return files[Index(k)] ? files[Index(k)]->Descriptor() : -1; }
    NewFile& File(int k) { return *files[Index(k)]; }

private:
    static std::size_t Index(int k) { return static_cast<std::size_t>(k); }

    std::map<fs::path, OutputFolder> folders;
    std::vector<std::optional<NewFile>> files;  // by piece number; declared after the folders they share
};

// Says why a piece could not be restored, and keeps it among the outcome's restore errors; false.
bool RestoreError(const std::string& message, FileOutcome& outcome, RunReport& report) {
    report.Error(message);
    outcome.restoreErrors.push_back(message);
    return false;
}

}  // namespace

bool RestorePieces(const PieceGroup& group, int rebuilt, FileOutcome& outcome, RunReport& report, WorkerPool* pool) {
    // parcelon never writes such a FILENAME, so there is no original piece to write again.
    if (!SafeOutputName(group.header.fileName)) {
        if (group.MissingNumbers().empty()) return true;
        return RestoreError("refusing the file name \"" + group.header.fileName + "\" from the pieces; its pieces cannot be restored",
                            outcome, report);
    }
    const std::string prefix = PieceNamePrefix(BaseName(group.header.fileName));
    std::vector<std::string> refusals;
    const std::vector<RestoreStep> steps = PlanRestore(group, prefix, refusals);
    for (const std::string& refusal : refusals) RestoreError(refusal, outcome, report);
    const bool allWritable = refusals.empty();
    if (steps.empty()) return allWritable;
    RestoredFiles files(group.header.total);
    for (const RestoreStep& step : steps) {
        if (!files.Create(step)) return RestoreError("cannot write pieces into " + FolderOf(step.target).string(), outcome, report);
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
    return allWritable;
}

}  // namespace parcelon
