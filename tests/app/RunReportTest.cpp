// SPDX-License-Identifier: MIT
// RunReport: what --quiet keeps, the skipped files shown once, and the texts of the error lines.
#include "parcelon/app/RunReport.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "parcelon/app/CorrectingRebuild.h"

namespace parcelon::test {
namespace {

PieceCheck Checked(const std::string& path, PieceStatus status, const std::string& reason) {
    PieceCheck check;
    check.path = path;
    check.status = status;
    check.reason = reason;
    return check;
}

struct Console {
    std::ostringstream out, err;
    RunReport report{out, err};
};

// Every line that is not an error is left out under --quiet; errors never are.
TEST(RunReport, QuietKeepsErrorsOnly) {
    const PieceCheck damaged = Checked("f.002", PieceStatus::NotAPiece, "");
    const CorrectionResult correction{{PieceDamage{&damaged, 2, 1}}, {}};
    struct Line {
        const char* what;
        std::function<void(RunReport&)> show;
        std::string out;
        std::string err;
    };
    const std::vector<Line> lines{
        {"skipped", [](RunReport& r) { r.SkippedFiles({Checked("a.txt", PieceStatus::NotAPiece, "not a piece")}); },
         "a.txt: not a piece, skipped\n", ""},
        {"announcement", [](RunReport& r) { r.RebuildingFromIntactPieces("f.bin", false, 3, 4, 5); },
         "Rebuilding f.bin from 3 of 4 good pieces (5 made)\n", ""},
        {"correcting", [](RunReport& r) { r.RebuildingWithCorrection("f.bin", true, 4, 2, 3, 5); },
         "Checking f.bin from 4 pieces, 2 of them intact, correcting damaged rows (3 needed, 5 made)\n", ""},
        {"progress cut", [](RunReport& r) { r.ProgressCut(1); }, "\n", ""},
        {"progress end", [](RunReport& r) { r.ProgressEnd(); }, "*\n", ""},
        {"spare pieces", [](RunReport& r) { r.TryingSparePieces(); },
         "The result does not match FILECRC; trying the spare pieces\n", ""},
        {"damage", [&](RunReport& r) { r.Damage(correction); }, "  f.002: 2 rows erased, 1 row corrected\n", ""},
        {"result", [](RunReport& r) { r.Rebuilt("f.bin", true, 9, "CBF43926"); }, "f.bin: correct, 9 bytes, CRC-32 CBF43926\n", ""},
        {"restored", [](RunReport& r) { r.Restored("f.002", ": it was missing"); }, "Restored f.002: it was missing\n", ""},
        {"rejected", [](RunReport& r) { r.RejectedPieces({Checked("f.003", PieceStatus::Damaged, "damaged body")}); },
         "", "unparcelon: f.003: damaged body\n"},
        {"error", [](RunReport& r) { r.Error("f.bin exists; use -f to replace it"); }, "",
         "unparcelon: f.bin exists; use -f to replace it\n"},
    };
    for (const bool quiet : {false, true}) {
        for (const Line& line : lines) {
            SCOPED_TRACE(std::string(line.what) + (quiet ? ", quiet" : ""));
            Console console;
            if (quiet) console.report.ShowErrorsOnly();
            line.show(console.report);
            EXPECT_EQ(console.out.str(), quiet ? "" : line.out);
            EXPECT_EQ(console.err.str(), line.err);
        }
    }
}

// A run that starts over with the full checks meets the same skipped files again.
TEST(RunReport, SkippedFilesAreShownOnceAndRejectedPiecesAreNotSkipped) {
    Console console;
    const std::vector<PieceCheck> checks{Checked("a.txt", PieceStatus::NotAPiece, "not a piece"),
                                         Checked("f.001", PieceStatus::Good, ""),
                                         Checked("b.bin", PieceStatus::Unreadable, "cannot be read"),
                                         Checked("fifo", PieceStatus::NotAPiece, "not a regular file"),
                                         Checked("e.001", PieceStatus::NotAPiece, "empty file")};
    console.report.SkippedFiles(checks);
    console.report.SkippedFiles(checks);
    console.report.RejectedPieces(checks);
    EXPECT_EQ(console.out.str(), "a.txt: not a piece, skipped\nfifo: not a regular file, skipped\ne.001: empty file, skipped\n");
    EXPECT_EQ(console.err.str(), "unparcelon: b.bin: cannot be read\n");
}

TEST(RunReport, ProgressCutOnlyEndsALineOfDots) {
    Console console;
    console.report.ProgressCut(0);
    EXPECT_EQ(console.out.str(), "");
}

}  // namespace
}  // namespace parcelon::test
