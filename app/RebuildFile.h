// SPDX-License-Identifier: MIT
// Rebuilding one file from its pieces into a verified output, and with --restore its lost pieces.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "parcelon/piece/PieceGroups.h"
#include "app/RunReport.h"

namespace parcelon {

class PieceFolders;
class PrintFormOutput;
class WorkerPool;

struct RebuildOptions {
    bool testOnly = false;            // check only, write no file (with restore: only the pieces)
    bool force = false;               // replace an existing output file
    bool quiet = false;               // errors only: read by the run's report
    bool restore = false;             // write again the pieces that were missing or rejected; an
                                      // existing file is compared with the rebuilt one, not refused
    std::filesystem::path directory;  // where rebuilt files go; empty for the current directory
    std::string outputName;           // replaces FILENAME when not empty
    WorkerPool* pool = nullptr;       // borrowed: the run's threads; none, the calling thread alone
    // With restore: the folders of the named pieces, opened at the start of the run (borrowed).
    // Without them a restore opens the folders of its group's pieces before it rebuilds.
    const PieceFolders* pieceFolders = nullptr;
    // With --print: the PDF that the print forms of every verified file's pieces go into (borrowed).
    PrintFormOutput* print = nullptr;
};

enum class RebuildOutcome { Rebuilt, CannotRebuild, CannotWrite };

// What a rebuild that checks the pieces it joins came to: an outcome, or a joined piece failed its
// checks, nothing was written and the pieces are to be checked in full first.
struct OnePassResult {
    bool fellBack = false;
    RebuildOutcome outcome = RebuildOutcome::CannotRebuild;  // when it did not fall back

    static OnePassResult Done(RebuildOutcome outcome) { return {false, outcome}; }
    static OnePassResult FallBack() { return {true, RebuildOutcome::CannotRebuild}; }
};

// Rebuilds the group's file through the Base64 decoder and the parcelon join into a temporary file
// beside the output, checks its CRC-32 against FILECRC and only then moves it to its name. On every
// failure nothing is left behind. Everything it has to say goes to report.
RebuildOutcome RebuildGroup(const PieceGroup& group, const RebuildOptions& options, RunReport& report);

// RebuildGroup for a group whose first `needed` good pieces had only their headers checked (see
// GroupPieces with JoinedPieces): they are checked as CheckPiece would while they stream into the
// join, so each is read once, and their checks are completed. They must all have the same data
// length, dataLength unless that is 0. Falls back, having written nothing and said no more than the
// announcement and the progress, when one of them fails. Not for -t or --restore.
OnePassResult RebuildGroupInOnePass(const PieceGroup& group, const RebuildOptions& options, std::uint64_t dataLength,
                                    RunReport& report);

}  // namespace parcelon
