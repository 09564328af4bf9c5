// SPDX-License-Identifier: MIT
// Collecting and checking the pieces of the named files.
#include "app/CollectPieces.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>

#include "app/StandardInput.h"
#include "parcelon/files/FolderWalk.h"
#include "parcelon/share/ParallelThresholds.h"

namespace parcelon {
namespace {

// A check to be made of the k-th of the n pieces in a file.
PieceCheck Located(const NamedFile& file, const LocatedFile& located, std::size_t k) {
    PieceCheck check;
    const std::size_t n = located.pieces.size();
    const std::string shown = ShownName(file);
    check.file = file.path;
    check.path = n == 1 ? shown : shown + " (" + std::to_string(k + 1) + " of " + std::to_string(n) + " pieces in it)";
    check.text = located.pieces[k];
    // A scan is never a piece file, whatever its page holds: a piece is restored beside it.
    check.fileHoldsMore = n > 1 || located.textOutsidePieces || file.page != 0;
    check.copiesPassedOver = k < located.copiesOfPiece.size() ? located.copiesOfPiece[k] : 0;
    check.page = file.page;
    return check;
}

PieceCheck NoPiece(const NamedFile& file, PieceStatus status, std::string reason) {
    PieceCheck check;
    check.file = file.path;
    check.path = ShownName(file);
    check.page = file.page;
    check.status = status;
    check.reason = std::move(reason);
    return check;
}

// The one check of a file that gives no piece text.
PieceCheck Problem(const NamedFile& file, const LocatedFile& located) {
    if (!file.spoolError.empty()) return NoPiece(file, PieceStatus::Unreadable, file.spoolError);
    if (!file.notReadReason.empty()) return NoPiece(file, PieceStatus::NotAPiece, file.notReadReason);
    switch (located.problem) {
        case FileProblem::CannotOpen:
            if (located.openError == EMFILE || located.openError == ENFILE)
                return NoPiece(file, PieceStatus::Unreadable,
                               "cannot be opened: too many open files (raise the limit with ulimit -n)");
            return NoPiece(file, PieceStatus::Unreadable, "cannot be opened");
        case FileProblem::NotRegularFile: return NoPiece(file, PieceStatus::NotAPiece, "not a regular file");
        case FileProblem::EmptyFile: return NoPiece(file, PieceStatus::NotAPiece, "empty file");
        case FileProblem::None: break;
    }
    if (located.readError) return NoPiece(file, PieceStatus::Unreadable, "cannot be read");
    if (!located.error.empty()) return NoPiece(file, PieceStatus::Unreadable, "cannot be searched for pieces: " + located.error);
    return NoPiece(file, PieceStatus::NotAPiece, "not a piece");
}

template <typename CheckOne>
std::vector<PieceCheck> CheckEach(const NamedFile& file, const LocatedFile& located, CheckOne check) {
    if (located.pieces.empty()) return {Problem(file, located)};
    std::vector<PieceCheck> checks;
    for (std::size_t k = 0; k < located.pieces.size(); ++k) checks.push_back(check(Located(file, located, k)));
    return checks;
}

// A file found in a folder that holds no piece is left out, with its descriptor: a folder of other
// files would otherwise fill the output with skipped files. One that cannot be read is kept, for
// it may hold a piece.
bool WorthKeeping(const LocatedFile& located) {
    return !located.pieces.empty() || located.printFormLinesLeft || located.problem == FileProblem::CannotOpen ||
           located.readError || !located.error.empty();
}

// The file as LocatePiecesIn finds it, but a scan, which is only marked: its pages are read
// through OCR later, by ReadScans, on the run's threads.
NamedFile LocateOrMarkScan(std::string path, std::shared_ptr<const SharedFile> file) {
    struct stat st{};
    if (::fstat(file->Descriptor(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        const ScanKind scan = ScanKindOfFile(file->Descriptor());
        if (scan != ScanKind::NotAScan) {
            NamedFile marked{std::move(path), {}};
            marked.located.file = std::move(file);
            marked.scan = scan;
            return marked;
        }
    }
    return NamedFile{std::move(path), LocatePiecesIn(std::move(file), PrintFormLines::Left)};
}

void LocateFolder(int folder, const std::string& path, bool recursive, NamedFiles& named) {
    std::vector<NamedFile>& files = named.files;
    std::size_t entries = 0, foldersPassedOver = 0;
    const FolderVisitor visit{
        [&](const std::string& found, UniqueFd file) {
            ++entries;
            NamedFile named = LocateOrMarkScan(found, std::make_shared<const SharedFile>(file.Release()));
            if (named.scan != ScanKind::NotAScan || WorthKeeping(named.located)) files.push_back(std::move(named));
        },
        [&](const std::string& failed, int error) {
            ++entries;
            files.push_back({failed, NotOpened(error)});
        },
        [&](const std::string&) { ++foldersPassedOver; },
    };
    WalkFolder(folder, path, recursive, visit);
    if (entries == 0 && foldersPassedOver > 0) named.foldersOnly.push_back(path);
}

// Standard input is read once, to its end, before its pieces are looked for.
void LocateStandardInput(NamedFiles& named) {
    SpooledInput spooled = SpoolInput(STDIN_FILENO);
    if (!spooled.file) {
        named.files.push_back({std::string(STANDARD_INPUT_NAME), {}, std::move(spooled.error)});
        return;
    }
    named.files.push_back(LocateOrMarkScan(std::string(STANDARD_INPUT_NAME), std::move(spooled.file)));
}

// A named file is opened once, following a symbolic link as any program would; a folder then
// stands for the files in it.
void LocateNamedFile(const std::string& path, bool recursive, NamedFiles& named) {
    if (path == STANDARD_INPUT_OPERAND) return LocateStandardInput(named);
    std::shared_ptr<const SharedFile> file = SharedFile::OpenForReading(path);
    if (!file) {
        named.files.push_back({path, NotOpened(errno)});
        return;
    }
    struct stat st{};
    if (::fstat(file->Descriptor(), &st) == 0 && S_ISDIR(st.st_mode)) {
        LocateFolder(file->Descriptor(), path, recursive, named);
        return;
    }
    named.files.push_back(LocateOrMarkScan(path, std::move(file)));
}

}  // namespace

std::string ShownName(const NamedFile& file) { return ShownName(file.path, file.page); }

std::string ShownName(const std::string& path, std::size_t page) {
    return page == 0 ? path : path + " page " + std::to_string(page);
}

NamedFiles LocateNamedFiles(const std::vector<std::string>& paths, bool recursive, WorkerPool* pool) {
    // Each path is opened and searched on its own, and what they give is taken in their order.
    std::vector<NamedFiles> perPath(paths.size());
    ForEachIndex(paths.size() >= parallel::FILES_APART ? pool : nullptr, paths.size(),
                 [&](std::size_t i) { LocateNamedFile(paths[i], recursive, perPath[i]); });
    NamedFiles named;
    named.files.reserve(paths.size());
    for (NamedFiles& one : perPath) {
        std::ranges::move(one.files, std::back_inserter(named.files));
        std::ranges::move(one.foldersOnly, std::back_inserter(named.foldersOnly));
    }
    return named;
}

std::vector<PieceCheck> CheckHeaders(const NamedFile& file) {
    return CheckEach(file, file.located, [](PieceCheck check) { return CheckPieceHeader(std::move(check)); });
}

std::vector<PieceCheck> CheckInFull(NamedFile& file) {
    const auto checkOne = [](PieceCheck check) { return CheckPiece(std::move(check)); };
    std::vector<PieceCheck> checks = CheckEach(file, file.located, checkOne);
    if (!file.located.wholeFile || checks.front().status == PieceStatus::Good ||
        checks.front().status == PieceStatus::NotAPiece || checks.front().status == PieceStatus::Unreadable ||
        !checks.front().showsTextHandling)
        return checks;
    // The search takes the place of the first reading only where it found more: a good piece, more
    // than one, or a header that the first reading could not read (a blank line in it is noise, and
    // the damaged body it heads can still give its rows); a piece that is simply damaged keeps the
    // rejection it was given.
    LocatedFile searched = FindPieces(file.located.file);
    std::vector<PieceCheck> found = CheckEach(file, searched, checkOne);
    const bool headerFound = !checks.front().headerRead &&
                             std::ranges::any_of(found, [](const PieceCheck& c) { return c.headerRead; });
    const bool better = found.size() > 1 || headerFound || std::ranges::any_of(found, [](const PieceCheck& c) {
                            return c.status == PieceStatus::Good;
                        });
    if (!better) return checks;
    file.located = std::move(searched);
    return found;
}

}  // namespace parcelon
