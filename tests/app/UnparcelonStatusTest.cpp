// SPDX-License-Identifier: MIT
// unparcelon's exit statuses when several problems meet: the first in the order 1, 3, 2, 5, 4 wins,
// decided in one place and seen from the program.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/PieceFileFixtures.h"
#include "app/UnparcelonCommand.h"
#include "support/PieceNames.h"
#include "support/ProgramRun.h"

namespace parcelon::test {
namespace {

TEST(UnparcelonStatus, TheMoreSevereOfTwoFollowsTheOrder) {
    const struct {
        int a, b, worse;
    } cases[] = {
        {0, 0, 0}, {0, 4, 4}, {4, 5, 5}, {5, 2, 2}, {2, 3, 3}, {3, 1, 1}, {1, 4, 1}, {4, 3, 3}, {5, 3, 3}, {2, 4, 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MoreSevereStatus(c.a, c.b), c.worse) << c.a << " and " << c.b;
        EXPECT_EQ(MoreSevereStatus(c.b, c.a), c.worse) << c.b << " and " << c.a;
    }
}

// A file that cannot be read beside a file that cannot be rebuilt: the rebuild's failure comes first.
TEST(UnparcelonStatus, AFileThatCannotBeRebuiltOutranksAFileThatCannotBeRead) {
    ScratchDir dir;
    WriteFile(dir / "notes.001", kNotesPiece1);
    std::string cut = kNotesPiece2;
    cut.resize(cut.size() / 2);  // no end line: rejected, so notes.txt has no good piece left from it
    WriteFile(dir / "other.001", cut);
    const ProgramResult rebuilt = RunProgram(UNPARCELON_EXE, {"notes.001", "missing.002"}, dir.path());
    EXPECT_EQ(rebuilt.status, 5) << rebuilt.err;  // rebuilt, but a named file could not be opened
    EXPECT_TRUE(Contains(rebuilt.err, "unparcelon: missing.002: cannot be opened\n")) << rebuilt.err;
    std::filesystem::remove(dir / "notes.txt");
    const ProgramResult cannot = RunProgram(UNPARCELON_EXE, {"other.001", "missing.002"}, dir.path());
    EXPECT_EQ(cannot.status, 2) << cannot.err;
}

// What the run writes is lost on standard output or standard error: the status says so (3),
// whatever went right, and standard error says what was lost while it works. A run that writes
// nothing to the lost stream succeeds.
TEST(UnparcelonStatus, AConsoleStreamThatLosesWhatIsWrittenFailsTheRun) {
    const struct {
        const char* label;
        std::vector<std::string> args;
        int fd;
        LostStream how;
        int status;
    } cases[] = {
        {"--json report into a full disk", {"--json", "-t", "notes.001"}, 1, LostStream::FullDisk, 3},
        {"result lines into a full disk", {"-t", "notes.001"}, 1, LostStream::FullDisk, 3},
        {"result lines into a closed pipe", {"-t", "notes.001"}, 1, LostStream::ClosedPipe, 3},
        {"the rebuild into a closed pipe", {"notes.001"}, 1, LostStream::ClosedPipe, 3},
        {"help into a full disk", {"--help"}, 1, LostStream::FullDisk, 3},
        {"--json's other lines into a full disk", {"--json", "-t", "notes.001"}, 2, LostStream::FullDisk, 3},
        {"an error into a closed pipe", {"-t", "notes.001", "missing.002"}, 2, LostStream::ClosedPipe, 3},
        {"nothing written with -q", {"-q", "-t", "notes.001"}, 1, LostStream::FullDisk, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchDir dir;
        WriteFile(dir / "notes.001", kNotesPiece1);
        const ProgramResult r = RunProgram(UNPARCELON_EXE, c.args, dir.path(), [&] { LoseStream(c.fd, c.how); });
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.fd == 1 && c.status != 0) {
            EXPECT_TRUE(r.err.ends_with("unparcelon: error writing standard output\n")) << r.err;
        }
        if (c.args == std::vector<std::string>{"notes.001"}) {
            EXPECT_TRUE(std::filesystem::exists(dir / "notes.txt")) << "the rebuild itself went on";
        }
    }
}

}  // namespace
}  // namespace parcelon::test
