// SPDX-License-Identifier: MIT
// unparcelon given files it must not or cannot read as pieces: FIFOs, devices, empty files and too
// few descriptors. Each is named with its reason, nothing blocks, and the exit status tells a skipped
// file (no failure) from a file that could not be read (status 5).
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/PieceFileFixtures.h"
#include "support/PieceNames.h"
#include "support/ProgramRun.h"

namespace parcelon::test {
namespace {

namespace fs = std::filesystem;

const std::string kUnparcelon = UNPARCELON_EXE;

// A child that blocks is ended by the alarm, so a fault shows as a failed test, not a hung run.
void EndAfterAMinute() { ::alarm(60); }

TEST(ReadFault, FilesThatAreNoPieceFilesAreSkippedWithoutBlocking) {
    ScratchDir dir;
    WriteFile(dir / "notes.002", kNotesPiece2);
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    WriteFile(dir / "empty.001", "");
    fs::create_directory(dir / "folder");
    const struct {
        std::string file;
        std::string line;
    } cases[] = {
        {"fifo", "fifo: not a regular file, skipped\n"},
        {"/dev/zero", "/dev/zero: not a regular file, skipped\n"},
        {"/dev/null", "/dev/null: not a regular file, skipped\n"},
        {"folder", ""},  // stands for the files in it: none
        {"empty.001", "empty.001: empty file, skipped\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        fs::remove(dir / "notes.txt");
        const ProgramResult r = RunProgram(kUnparcelon, {"-t", c.file, "notes.002"}, dir.path(), EndAfterAMinute);
        EXPECT_EQ(r.status, 0) << r.err;
        if (c.line.empty()) {
            EXPECT_FALSE(Contains(r.out, c.file)) << r.out;
        } else {
            EXPECT_TRUE(Contains(r.out, c.line)) << r.out;
        }
        EXPECT_EQ(r.err, "");
        // Alone it is still no failure of a file, only a run that found no piece.
        const ProgramResult alone = RunProgram(kUnparcelon, {c.file}, dir.path(), EndAfterAMinute);
        EXPECT_EQ(alone.status, 4) << alone.err;
    }
}

// With few descriptors the files that cannot be opened are named, with what to do about it. The
// sanitizers' runtime needs descriptors of its own to look at memory, and reports errors that are not
// there once the program has used them all; this case runs in the plain build only.
TEST(ReadFault, TooFewDescriptorsAreNamedAsSuch) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer runtime cannot run without free descriptors";
#endif
    ScratchDir dir;
    std::string bytes(3000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
    WriteFile(dir / "f.txt", bytes);
    ASSERT_EQ(RunProgram(PARCELON_EXE, {"-s", "10", "-r", "100", "f.txt"}, dir.path()).status, 0);
    fs::remove(dir / "f.txt");
    std::vector<std::string> pieces;
    for (const auto& entry : fs::directory_iterator(dir.path())) pieces.push_back(entry.path().filename().string());
    ASSERT_GT(pieces.size(), 20u);
    const ProgramResult r = RunProgram(kUnparcelon, pieces, dir.path(), [] {
        const rlimit limit{16, 16};
        ::setrlimit(RLIMIT_NOFILE, &limit);
        EndAfterAMinute();
    });
    EXPECT_NE(r.status, 0);
    EXPECT_TRUE(Contains(r.err, ": cannot be opened: too many open files (raise the limit with ulimit -n)\n")) << r.err;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
}

}  // namespace
}  // namespace parcelon::test
