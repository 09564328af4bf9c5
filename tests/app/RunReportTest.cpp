// SPDX-License-Identifier: MIT
// RunReport: what --quiet and --json do with each line, the skipped files shown once, the texts of
// the error lines, and where the progress line is shown and how it gives way to other lines.
#include "app/RunReport.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "parcelon/piece/CorrectingRebuild.h"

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

struct Line {
    const char* what;
    std::function<void(RunReport&)> show;
    std::string out;
    std::string err;
};

// Every kind of line, with what it writes to standard output and to standard error.
std::vector<Line> EveryLine() {
    static const PieceCheck damaged = Checked("f.002", PieceStatus::NotAPiece, "");
    static const CorrectionResult correction{{PieceDamage{&damaged, 2, 1}}, {}};
    return {
        {"skipped", [](RunReport& r) { r.SkippedFiles({Checked("a.txt", PieceStatus::NotAPiece, "not a piece")}); },
         "a.txt: not a piece, skipped\n", ""},
        {"announcement", [](RunReport& r) { r.RebuildingFromIntactPieces("f.bin", false, 3, 4, 5); },
         "Rebuilding f.bin from 3 of 4 good pieces (5 made)\n", ""},
        {"correcting", [](RunReport& r) { r.RebuildingWithCorrection("f.bin", true, 4, 2, 3, 5); },
         "Checking f.bin from 4 pieces, 2 of them intact, correcting damaged rows (3 needed, 5 made)\n", ""},
        {"progress", [](RunReport& r) { r.StartProgress("f.bin", 9); r.Progress(9); r.ProgressEnd(); }, "", ""},
        {"spare pieces", [](RunReport& r) { r.TryingSparePieces(); },
         "The result does not match FILECRC; trying the spare pieces\n", ""},
        {"damage", [](RunReport& r) { r.Damage(correction); }, "  f.002: 2 rows erased, 1 row corrected\n", ""},
        {"result", [](RunReport& r) { r.Rebuilt("f.bin", true, 9, "CBF43926"); }, "f.bin: correct, 9 bytes, CRC-32 CBF43926\n", ""},
        {"restored", [](RunReport& r) { r.Restored("f.002", ": it was missing"); }, "Restored f.002: it was missing\n", ""},
        {"rejected", [](RunReport& r) { r.RejectedPieces({Checked("f.003", PieceStatus::Damaged, "damaged body")}); },
         "", "unparcelon: f.003: damaged body\n"},
        {"error", [](RunReport& r) { r.Error("f.bin exists; use -f to replace it"); }, "",
         "unparcelon: f.bin exists; use -f to replace it\n"},
    };
}

// Every line that is not an error is left out under --quiet; errors never are.
TEST(RunReport, QuietKeepsErrorsOnly) {
    for (const bool quiet : {false, true}) {
        for (const Line& line : EveryLine()) {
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

// Standard output is kept for the JSON lines: the lines for people, errors or not, go to standard error.
TEST(RunReport, WithJsonEveryLineGoesToStandardError) {
    for (const Line& line : EveryLine()) {
        SCOPED_TRACE(line.what);
        Console console;
        console.report.WriteJson();
        line.show(console.report);
        EXPECT_EQ(console.out.str(), "");
        EXPECT_EQ(console.err.str(), line.out + line.err);
    }
}

TEST(RunReport, ProgressEndWithoutProgressShowsNothingEvenOnATerminal) {
    std::ostringstream out, err;
    RunReport report(out, err, ConsoleTraits{true, true, 80, [] { return SteadyTime{}; }});
    report.ProgressEnd();
    report.StartProgress("f.bin", 9);
    report.ProgressEnd();
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(err.str(), "");
}

struct ProgressPlace {
    const char* what;
    bool outIsTerminal, errIsTerminal, json, quiet;
    bool onOut, onErr;  // where the progress line appears
};

// Only a terminal can show a line rewritten in place: the one that gets the lines for people.
TEST(RunReport, ProgressIsShownOnlyOnTheTerminalThatShowsTheLinesForPeople) {
    const std::vector<ProgressPlace> places{
        {"pipes", false, false, false, false, false, false},
        {"output a terminal", true, false, false, false, true, false},
        {"output a terminal, quiet", true, true, false, true, false, false},
        {"only errors a terminal", false, true, false, false, false, false},
        {"JSON, errors a terminal", false, true, true, false, false, true},
        {"JSON, output a terminal", true, false, true, false, false, false},
    };
    for (const ProgressPlace& place : places) {
        SCOPED_TRACE(place.what);
        std::ostringstream out, err;
        SteadyTime now{};
        RunReport report(out, err, ConsoleTraits{place.outIsTerminal, place.errIsTerminal, 80, [&now] { return now; }});
        if (place.json) report.WriteJson();
        if (place.quiet) report.ShowErrorsOnly();
        report.StartProgress("f.bin", 1000);
        now += std::chrono::seconds(1);
        report.Progress(500);
        report.ProgressEnd();
        EXPECT_EQ(out.str().find("f.bin  50%") != std::string::npos, place.onOut) << out.str();
        EXPECT_EQ(err.str().find("f.bin  50%") != std::string::npos, place.onErr) << err.str();
    }
}

// The terminal shows standard output and standard error together: any line, an error too, first
// blanks the progress line, and the result line ends up where the progress was.
TEST(RunReport, ALineAfterTheProgressTakesItsPlace) {
    std::ostringstream out, err;
    SteadyTime now{};
    RunReport report(out, err, ConsoleTraits{true, true, 80, [&now] { return now; }});
    report.StartProgress("f.bin", 1000);
    now += std::chrono::seconds(1);
    report.Progress(500);
    const std::string drawn = "\rf.bin  50%  0.0 MB/s  0:01 left";
    // "\r", a blank for each character drawn after it, "\r"; built in place, as GCC 12 warns
    // falsely about the overlap of a concatenation here in a Release build.
    std::string blanked(drawn.size() + 1, ' ');
    blanked.front() = blanked.back() = '\r';
    EXPECT_EQ(out.str(), drawn);

    report.Error("f.003: damaged (checksum mismatch)");
    EXPECT_EQ(out.str(), drawn + blanked);
    EXPECT_EQ(err.str(), "unparcelon: f.003: damaged (checksum mismatch)\n");

    now += std::chrono::seconds(1);
    report.Progress(1000);
    report.ProgressEnd();
    report.Rebuilt("f.bin", false, 1000, "CBF43926");
    const std::string redrawn = "\rf.bin  100%  0.0 MB/s  0:00 left";
    EXPECT_EQ(out.str(), drawn + blanked + redrawn + "\r" + std::string(redrawn.size() - 1, ' ') + "\r" +
                             "f.bin: rebuilt, 1000 bytes, CRC-32 CBF43926\n");
}

// Names come from piece headers and from the command line: in every line, the progress line too,
// their control bytes are shown escaped and never reach the terminal.
TEST(RunReport, EveryLineShowsTheControlBytesOfNamesEscaped) {
    const std::string name = "f\x1b[2J\r.bin";
    const std::string shown = "f\\x1B[2J\\x0D.bin";
    const PieceCheck damaged = Checked(name, PieceStatus::NotAPiece, "");
    const CorrectionResult correction{{PieceDamage{&damaged, 2, 1}}, {}};
    const std::vector<std::function<void(RunReport&)>> lines = {
        [&](RunReport& r) { r.SkippedFiles({Checked(name, PieceStatus::NotAPiece, "not a piece")}); },
        [&](RunReport& r) { r.RejectedPieces({Checked(name, PieceStatus::Damaged, "damaged body")}); },
        [&](RunReport& r) { r.RebuildingFromIntactPieces(name, false, 3, 4, 5); },
        [&](RunReport& r) { r.RebuildingWithCorrection(name, true, 4, 2, 3, 5); },
        [&](RunReport& r) { r.Damage(correction); },
        [&](RunReport& r) { r.Rebuilt(name, false, 9, "CBF43926"); },
        [&](RunReport& r) { r.Unchanged(name, 9, "CBF43926"); },
        [&](RunReport& r) { r.Restored(name, " beside " + name); },
        [&](RunReport& r) { r.Error("cannot write " + name); },
        [&](RunReport& r) { r.UsageError("-j takes a thread count from 0 to 64, not \"" + name + "\""); },
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE("line " + std::to_string(i));
        std::ostringstream out, err;
        RunReport report(out, err);
        lines[i](report);
        const std::string shownText = out.str() + err.str();
        EXPECT_NE(shownText.find(shown), std::string::npos) << shownText;
        EXPECT_EQ(shownText.find_first_of("\x1b\r"), std::string::npos) << shownText;
    }
    std::ostringstream out, err;
    SteadyTime now{};
    RunReport report(out, err, ConsoleTraits{true, true, 80, [&now] { return now; }});
    report.StartProgress(name, 1000);
    now += std::chrono::seconds(1);
    report.Progress(500);
    EXPECT_EQ(out.str(), "\r" + shown + "  50%  0.0 MB/s  0:01 left");
}

}  // namespace
}  // namespace parcelon::test
