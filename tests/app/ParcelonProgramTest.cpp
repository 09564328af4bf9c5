// SPDX-License-Identifier: MIT
// The parcelon program run as a user runs it: console output, exit status and the piece files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/PieceFileFixtures.h"
#include "support/ProgramRun.h"

namespace parcelon::test {
namespace {

namespace fs = std::filesystem;

// Drives the built executable on small made-up inputs and compares what it prints and leaves
// behind. A test writes its inputs into the fixture's scratch directory, starts the program there
// with relative names, then holds the two output streams, the exit status and the resulting pieces
// against expected text assembled from the constants and helpers below. Arguments are taken from
// left to right, so options act on the names after them. A file that fails gives status 4 but does
// not end the run, which is why many tests add a second, good file.
const std::string kExe = PARCELON_EXE;
const std::string kBanner = "Parcelon version 1.0\n\n";
const std::string kHelpStart = "Parcelon file into redundant pieces and encode pieces in BASE64.\n";

// Total comes before needed, the same order as in CountCase; both are int, so a swapped call would
// still compile.
std::string Announcement(const std::string& name, int total, int needed) {
    return "Splitting file " + name + "\n into " + std::to_string(total) + " pieces with " + std::to_string(needed) +
           " pieces needed for reconstruction.\n";
}

// The hint repeats the path the program was started with, so it is built from kExe and not from a
// fixed name.
std::string TypeForHelp() { return "Type \"" + kExe + " -h\" for help.\n"; }

// GoogleTest builds a new fixture object for each test, so tests do not share dir. Several runs
// inside one test do share it, and pieces from an earlier run are still there for the next.
class ParcelonProgram : public ::testing::Test {
protected:
    ProgramResult Run(const std::vector<std::string>& args) { return RunProgram(kExe, args, dir.path()); }
    void Write(const std::string& name, const std::string& content) { WriteFile(dir / name, content); }
    std::string Read(const std::string& name) { return ReadFile(dir / name); }
    bool Exists(const std::string& name) { return fs::exists(dir / name); }
    ScratchDir dir;
};

TEST_F(ParcelonProgram, NineBytesGiveTheTwoKnownPieces) {
    Write("notes.txt", "123456789");
    const ProgramResult r = Run({"notes.txt"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kBanner + Announcement("notes.txt", 2, 1) + ".*\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(Read("notes.001"), kNotesPiece1);
    EXPECT_EQ(Read("notes.002"), kNotesPiece2);
    EXPECT_EQ(Read("notes.001").size(), 210u);
    EXPECT_FALSE(Exists("notes.003"));
}

TEST_F(ParcelonProgram, NoArgumentsAsksForAFileName) {
    const ProgramResult r = Run({});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kBanner);
    EXPECT_EQ(r.err, "Missing filename.  " + TypeForHelp());
}

// Had the arguments after -h been read, -q would have given status 1 and the missing file status
// 4. Status 0 and an empty error stream show that reading stops at the help option.
TEST_F(ParcelonProgram, HelpAfterAFileSplitsItFirstAndIgnoresTheRest) {
    Write("a.txt", "x");
    const ProgramResult r = Run({"a.txt", "-h", "-q", "missing"});
    EXPECT_EQ(r.status, 0);
    // The 3 is the length of ".*\n", so the comparison ends just where the help text begins.
    EXPECT_EQ(r.out.substr(0, kBanner.size() + Announcement("a.txt", 2, 1).size() + 3),
              kBanner + Announcement("a.txt", 2, 1) + ".*\n");
    EXPECT_NE(r.out.find(kHelpStart), std::string::npos);
    EXPECT_TRUE(r.out.ends_with("  they will be overwritten.\n\n"));
    EXPECT_NE(r.out.find("reconstrunction"), std::string::npos);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(Exists("a.001"));
}

// Status tells the kinds of refusal apart: 1 for an argument that cannot be read, 2 for a piece
// size below its minimum, 3 for a redundancy out of range.
struct UsageCase {
    std::vector<std::string> args;
    int status;
    std::string message;  // first part of the message; empty when the run succeeds
};

TEST_F(ParcelonProgram, OptionRulesAndTheirMessages) {
    Write("f.txt", "data");
    const std::string invalid = "Invalid command line argument.  ";
    // A value must begin with a digit: -5 and x are invalid, while 100abc counts as 100.
    // Redundancy is held in 16 bits with a sign, so 40000 becomes 40000 - 65536 = -25536 and is
    // refused as negative.
    const std::vector<UsageCase> cases = {
        {{"-x", "f.txt"}, 1, invalid},
        {{"-H", "f.txt"}, 1, invalid},
        {{"-", "f.txt"}, 1, invalid},
        {{"-s"}, 1, invalid},
        {{"-s", "-5", "f.txt"}, 1, invalid},
        {{"-s10", "f.txt"}, 1, invalid},  // digits after the letter are ignored; f.txt is then the value
        {{"-s", "9", "f.txt"}, 2, "Piecesize must be at least 10.  "},
        {{"-s", "10", "f.txt"}, 0, ""},
        {{"-s", "0010", "f.txt"}, 0, ""},
        {{"-s", "100abc", "f.txt"}, 0, ""},
        {{"-s", "99999999999999999999", "f.txt"}, 0, ""},
        {{"-r", "0", "f.txt"}, 0, ""},
        {{"-r", "40000", "f.txt"}, 3, "Redundancy must at at least 0.  "},
        {{"-r", "99999999999999999999", "f.txt"}, 3, "Redundancy must at at least 0.  "},
        {{"/r", "x", "f.txt"}, 1, invalid},
    };
    for (const UsageCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const ProgramResult r = Run(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.message.empty() ? "" : c.message + TypeForHelp());
    }
}

// Only the first letter after the dash or slash counts, so -help is read as -h. Case matters: -H
// is refused in the option rules above.
TEST_F(ParcelonProgram, HelpSpelledOutOrWithSlashPrintsHelp) {
    for (const std::string option : {"-help", "/h"}) {
        const ProgramResult r = Run({option});
        EXPECT_EQ(r.status, 0) << option;
        EXPECT_EQ(r.out.substr(0, kBanner.size() + kHelpStart.size()), kBanner + kHelpStart) << option;
    }
}

// Announcements or help lost on the way to the console fail a run that went right otherwise, with
// status 4 once the files are handled; the pieces are written all the same.
TEST_F(ParcelonProgram, ALostStandardOutputFailsTheRunWithStatus4) {
    Write("notes.txt", "some notes to split");
    for (const std::vector<std::string>& args : {std::vector<std::string>{"notes.txt"}, std::vector<std::string>{"-h"}}) {
        SCOPED_TRACE(args.front());
        fs::remove(dir / "notes.001");
        const ProgramResult r = RunProgram(kExe, args, dir.path(), [] { LoseStream(1, LostStream::FullDisk); });
        EXPECT_EQ(r.status, 4) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(Exists("notes.001"), args.front() == "notes.txt");
    }
}

struct CountCase {
    std::vector<std::string> options;
    std::size_t length;
    int total;
    int needed;
};

// Needed is (length + 10) divided by what a piece holds, rounded up; at the default size a piece
// holds 479760 bytes, so 479750 fits one and 479751 takes two. Total adds the redundancy, 50
// percent by default, and rounds up again: 3 needed gives 4.5, so 5, and 1 percent of 3 still adds
// a whole piece. With 4464 percent, 1 becomes 45.64, so 46.
TEST_F(ParcelonProgram, CountsFollowPieceSizeAndRedundancy) {
    const std::vector<CountCase> cases = {
        {{}, 0, 2, 1},
        {{}, 479750, 2, 1},
        {{}, 479751, 3, 2},
        {{}, 1000000, 5, 3},
        {{"-r", "100"}, 1000000, 6, 3},
        {{"-r", "1"}, 1000000, 4, 3},
        {{"-r", "0"}, 1000000, 3, 3},
        {{"-r", "70000"}, 5, 46, 1},  // 70000 is held as its low 16 bits, 4464
        {{"-s", "50000000"}, 1000000, 2, 1},
    };
    for (const CountCase& c : cases) {
        SCOPED_TRACE(c.length);
        Write("c.bin", std::string(c.length, 'z'));
        std::vector<std::string> args = c.options;
        args.push_back("c.bin");
        const ProgramResult r = Run(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out.substr(kBanner.size(), Announcement("c.bin", c.total, c.needed).size()),
                  Announcement("c.bin", c.total, c.needed));
        // The padding to three digits handles totals up to 99; the largest here is 46.
        EXPECT_TRUE(Exists("c." + std::string(c.total < 10 ? "00" : "0") + std::to_string(c.total)));
    }
}

// A step is 16384 bytes and a partial step gets its own dot, so one byte over the limit adds a
// second. The star closes the line once the file is done.
TEST_F(ParcelonProgram, ProgressShowsOneDotPerStep) {
    for (const auto& [length, dots] : std::vector<std::pair<std::size_t, std::string>>{
             {16384, "."}, {16385, ".."}, {20000, ".."}}) {
        Write("big.dat", std::string(length, 'q'));
        const ProgramResult r = Run({"big.dat"});
        EXPECT_EQ(r.out, kBanner + Announcement("big.dat", 2, 1) + dots + "*\n");
    }
}

TEST_F(ParcelonProgram, MissingFileIsReportedAndTheNextIsSplit) {
    Write("real.txt", "abc");
    const ProgramResult r = Run({"nothere.txt", "real.txt"});
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.err, "Error opening nothere.txt.\n");
    // The missing file has no announcement, because it must be opened before its pieces can be
    // counted.
    EXPECT_EQ(r.out, kBanner + Announcement("real.txt", 2, 1) + ".*\n");
    EXPECT_FALSE(Exists("nothere.001"));
}

// (240000 + 10) / 240 is just over 1000, so 1001 pieces. The counts are announced before the
// refusal, and no dot follows because no data pass starts.
TEST_F(ParcelonProgram, MoreThan999PiecesAreRefusedAndTheRunGoesOn) {
    Write("many.bin", std::string(240000, 'm'));  // 1001 pieces of 10 lines
    Write("next.txt", "n");
    const ProgramResult r = Run({"-s", "10", "-r", "0", "many.bin", "next.txt"});
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.err, "Cannot handle more than 999 pieces.  Try a larger piece size.\n");
    EXPECT_EQ(r.out, kBanner + Announcement("many.bin", 1001, 1001) + Announcement("next.txt", 1, 1) + ".*\n");
    EXPECT_FALSE(Exists("many.001"));
}

TEST_F(ParcelonProgram, ExactlyNineHundredNinetyNinePiecesAreWritten) {
    Write("edge.bin", std::string(239750, 'e'));  // (239750 + 10) / 240 = 999 pieces of 10 lines
    const ProgramResult r = Run({"-s", "10", "-r", "0", "edge.bin"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(Exists("edge.999"));
    EXPECT_TRUE(Read("edge.999").ends_with("< END OF PARCELON PIECE >\r\n"));
}

// Both files have the same length, so only the option between them can explain the different
// counts.
TEST_F(ParcelonProgram, LaterPieceSizeAppliesOnlyToLaterFiles) {
    Write("one.bin", std::string(600000, '1'));
    Write("two.bin", std::string(600000, '2'));
    const ProgramResult r = Run({"one.bin", "-s", "20000", "two.bin"});
    EXPECT_EQ(r.status, 0);
    const std::string progress = std::string(37, '.') + "*\n";  // 600000 bytes take 37 steps of 16384
    EXPECT_EQ(r.out, kBanner + Announcement("one.bin", 3, 2) + progress + Announcement("two.bin", 2, 1) + progress);
}

TEST_F(ParcelonProgram, ThreeGibibyteFileIsCountedWithoutBeingRead) {
    {
        // resize_file needs an existing file, and the inner block closes the stream before the
        // size is changed.
        std::ofstream f(dir / "huge.bin", std::ios::binary);
    }
    // 3 << 30 does not fit a 32-bit int, hence the wider type. The size, 3221225472, is also
    // beyond a signed 32-bit count, so a length cut to that width would show up as wrong numbers
    // in the announcement.
    fs::resize_file(dir / "huge.bin", std::uintmax_t{3} << 30);  // sparse
    const ProgramResult r = Run({"huge.bin"});
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.out, kBanner + Announcement("huge.bin", 10073, 6715));
    EXPECT_EQ(r.err, "Cannot handle more than 999 pieces.  Try a larger piece size.\n");
    EXPECT_FALSE(Exists("huge.001"));
}

TEST_F(ParcelonProgram, AbsolutePathIsAFileName) {
    Write("abs.bin", "absolute");
    const std::string absolute = (dir / "abs.bin").string();
    const ProgramResult r = Run({absolute});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kBanner + Announcement(absolute, 2, 1) + ".*\n");
    EXPECT_TRUE(Read("abs.001").find("FILENAME: abs.bin\r\n") != std::string::npos);
    const ProgramResult missing = Run({"/no/such/file.bin"});
    EXPECT_EQ(missing.status, 4);
    EXPECT_EQ(missing.err, "Error opening /no/such/file.bin.\n");
    const ProgramResult root = Run({"/"});  // names an existing directory, so it is a file name
    EXPECT_EQ(root.status, 4);
    EXPECT_EQ(root.err, "Error opening /: not a regular file.\n");
}

TEST_F(ParcelonProgram, UnwritablePieceReportsWriteErrorAndGoesOn) {
    Write("ro.txt", "read only piece");
    Write("ro.002", "old");
    ::chmod((dir / "ro.002").c_str(), 0444);
    ::chmod(dir.path().c_str(), 0777);
    Write("fine.txt", "fine");
    // Root may write to a file whatever its mode, so the child gives up root for the read-only
    // piece to have an effect. The directory is opened to everyone so that the child can still
    // create the other pieces.
    const ProgramResult r = RunProgram(kExe, {"ro.txt", "fine.txt"}, dir.path(), DropRootPrivileges);
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.err, "Error writing output files.\n");
    // The data pass has begun when the first flush fails: its dot stands, the star does not.
    EXPECT_EQ(r.out, kBanner + Announcement("ro.txt", 2, 1) + "." + Announcement("fine.txt", 2, 1) + ".*\n");
    EXPECT_EQ(Read("ro.002"), "old");
    EXPECT_TRUE(Exists("fine.002"));
}

TEST_F(ParcelonProgram, PieceNameTakenByADirectoryReportsWriteError) {
    Write("d.txt", "dir in the way");
    fs::create_directory(dir / "d.001");
    const ProgramResult r = Run({"d.txt"});
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.err, "Error writing output files.\n");
    // Neither star nor line end follows the dot when writing fails, so the output stops in the
    // middle of the line.
    EXPECT_EQ(r.out, kBanner + Announcement("d.txt", 2, 1) + ".");
}

// The first run leaves longer pieces on purpose: if the second wrote over them without cutting
// them short, the old tail would remain and the comparison would fail.
TEST_F(ParcelonProgram, NewRunReplacesOldPiecesCompletely) {
    Write("notes.txt", std::string(5000, 'L'));
    ASSERT_EQ(Run({"notes.txt"}).status, 0);
    ASSERT_GT(Read("notes.001").size(), 210u);
    Write("notes.txt", "123456789");
    ASSERT_EQ(Run({"notes.txt"}).status, 0);
    EXPECT_EQ(Read("notes.001"), kNotesPiece1);
    EXPECT_EQ(Read("notes.002"), kNotesPiece2);
}

TEST_F(ParcelonProgram, InputThatIsOneOfItsPiecesIsNotTouched) {
    Write("notes.001", "precious content");
    Write("other.txt", "o");
    const ProgramResult r = Run({"notes.001", "other.txt"});
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.err, "Error: piece file notes.001 would overwrite the input file.\n");
    EXPECT_EQ(Read("notes.001"), "precious content");
    EXPECT_FALSE(Exists("notes.002"));
    EXPECT_TRUE(Exists("other.002"));
}

// Only a regular file is split: anything else is refused as soon as it is opened, without waiting
// for a FIFO's writer and without reading a device that never ends, and the next file is split.
TEST_F(ParcelonProgram, AnythingButARegularFileIsRefusedWithoutWaitingOrReading) {
    fs::create_directory(dir / "folder");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", dir / "zero");
    Write("after.txt", "x");
    for (const std::string name : {"folder", "fifo", "/dev/zero", "zero", "/dev/null"}) {
        SCOPED_TRACE(name);
        const ProgramResult r = RunProgram(kExe, {name, "after.txt"}, dir.path(), [] { ::alarm(60); });
        EXPECT_EQ(r.status, 4);
        EXPECT_EQ(r.err, "Error opening " + name + ": not a regular file.\n");
        EXPECT_EQ(r.out, kBanner + Announcement("after.txt", 2, 1) + ".*\n");
        for (const char* piece : {"folder.001", "fifo.001", "zero.001", "null.001"}) EXPECT_FALSE(Exists(piece)) << piece;
    }
}

}  // namespace
}  // namespace parcelon::test
