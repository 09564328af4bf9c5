// SPDX-License-Identifier: MIT
// FileOutcome: what became of one file of an unparcelon run, and its line of the --json report.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/PageSummary.h"
#include "parcelon/piece/CorrectingRebuild.h"
#include "parcelon/piece/PieceGroups.h"

namespace parcelon {

enum class Verdict {
    Rebuilt,     // written under its name
    Verified,    // -t: rebuilt into nothing and found correct
    Failed,      // the pieces do not rebuild it
    NotWritten,  // it could be rebuilt but not written (its name, its place)
};

// A piece that --restore wrote.
struct RestoredPiece {
    int number;
    std::string file;    // the path it was written to
    std::string reason;  // "missing", or what was wrong with the one that was there
};

// Everything a script may want to know about one file, gathered while it is rebuilt and reported
// once at the end. Borrows the group and, through it and the correction result, the piece checks.
struct FileOutcome {
    explicit FileOutcome(const PieceGroup& group) : group(&group) {}

    const PieceGroup* group;
    Verdict verdict = Verdict::Failed;
    std::string reason;                         // for Failed and NotWritten: the message shown
    std::optional<std::uint64_t> size;          // of the rebuilt data, once they match FILECRC
    std::string output;                         // the file written, empty when none was
    std::optional<CorrectionResult> correction; // when rows were decoded one by one
    const PieceCheck* leftOut = nullptr;        // an intact piece whose data do not fit the others
    std::vector<RestoredPiece> restored;
    std::vector<std::string> restoreErrors;
};

// The print forms of a file's pieces that --print put into its PDF.
struct PrintedForms {
    std::string pdf;  // the path of the PDF
    int pieces = 0;
    std::size_t pages = 0;
};

// The outcome as one JSON object on one line, without its line end, with the pages of scans that
// hold pieces of its file and the print forms written of them (none: null); unparcelon's manual
// lists the fields.
std::string FileOutcomeJson(const FileOutcome& outcome, std::span<const PageSummary> pages = {},
                            const PrintedForms* printed = nullptr);

}  // namespace parcelon
