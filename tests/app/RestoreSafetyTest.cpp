// SPDX-License-Identifier: MIT
// unparcelon --restore and what stands at a piece's name: only that piece of this file is
// replaced, a hard link there is broken rather than written through, and every name placed is
// flushed to the disk before it is placed, its folder after.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "parcelon/files/TemporaryNames.h"
#include "support/PieceNames.h"
#include "support/ProgramRun.h"
#include "support/TracedFlushes.h"

namespace parcelon::test {
namespace {

namespace fs = std::filesystem;

const std::string kParcelon = PARCELON_EXE;
const std::string kUnparcelon = UNPARCELON_EXE;
const std::string kUsersText = "the user's own notes\n";

ino_t Inode(const fs::path& file) {
    struct stat st{};
    ::lstat(file.c_str(), &st);
    return st.st_ino;
}

// f.bin split into 5 pieces, 3 needed; the pieces are kept, f.bin and piece 5 removed.
class RestoreSafety : public ::testing::Test {
protected:
    void SetUp() override {
        WriteFile(dir / "f.bin", RandomBytes(700, 5));
        ASSERT_EQ(RunProgram(kParcelon, {"-s", "10", "f.bin"}, dir.path()).status, 0);
        for (int k = 1; k <= 5; ++k) pieces[k] = ReadFile(dir / ("f.00" + std::to_string(k)));
        fs::remove(dir / "f.bin");
        fs::remove(dir / "f.005");
    }
    ProgramResult Restore(const std::function<void()>& setUp = {}) {
        return RunProgram(kUnparcelon, {"--restore", "f.001", "f.002", "f.003"}, dir.path(), setUp);
    }
    ScratchDir dir;
    std::map<int, std::string> pieces;
};

// A piece of another file, made beside the set.
std::string PieceOfAnotherFile(const fs::path& dir, const std::string& name, const std::string& content) {
    fs::create_directories(dir);
    WriteFile(dir / name, content);
    if (RunProgram(kParcelon, {name}, dir).status != 0) return "";
    return ReadFile(dir / (name.substr(0, name.find('.')) + ".001"));
}

// Whatever stands at the lost piece's name and is not that piece of this file stays as it is, with
// an error line naming it, and the run ends with 3; the file itself is rebuilt all the same.
TEST_F(RestoreSafety, WhatIsNotThisPieceOfThisFileIsLeftAlone) {
    const std::string otherVersion = PieceOfAnotherFile(dir / "other", "f.bin", RandomBytes(700, 6));
    const std::string otherFile = PieceOfAnotherFile(dir / "other", "g.txt", "another file\n");
    ASSERT_FALSE(otherVersion.empty());
    std::string damagedHeader = pieces[5];
    damagedHeader.replace(damagedHeader.find("PIECENO: 5"), 10, "PIECENO: ?");
    const struct {
        const char* label;
        std::string content;
        std::string reason;
    } cases[] = {
        {"the user's text", kUsersText, "it holds no piece"},
        {"the user's text around the piece", "Dear me,\n" + pieces[5] + "bye\n", "it holds other text besides a piece"},
        {"another piece of this file", pieces[4], "it holds piece 4, not piece 5"},
        {"a piece of another version", otherVersion, "it holds a piece of another file named f.bin"},
        {"a piece of another file", otherFile, "it holds a piece of g.txt"},
        {"a piece whose header cannot be read", damagedHeader, "its piece header cannot be read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove(dir / "f.bin");
        WriteFile(dir / "f.005", c.content);
        const ProgramResult r = Restore();
        EXPECT_EQ(r.status, 3) << r.err;
        EXPECT_TRUE(Contains(r.err, "unparcelon: left f.005 alone: " + c.reason + "; piece 5 was not restored\n")) << r.err;
        EXPECT_FALSE(Contains(r.out, "Restored f.005")) << r.out;
        EXPECT_TRUE(ReadFile(dir / "f.005") == c.content);
        EXPECT_TRUE(fs::exists(dir / "f.bin"));
    }
}

// A file that cannot be read is not known to be the piece: it stays, with its reason.
TEST_F(RestoreSafety, AFileThatCannotBeReadIsLeftAlone) {
    ::chmod(dir.path().c_str(), 0777);
    WriteFile(dir / "f.005", kUsersText);
    ::chmod((dir / "f.005").c_str(), 0);
    const ProgramResult r = Restore(DropRootPrivileges);
    ::chmod((dir / "f.005").c_str(), 0600);
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_TRUE(Contains(r.err, "unparcelon: left f.005 alone: it cannot be read: Permission denied; piece 5 was not "
                                "restored\n"))
        << r.err;
    EXPECT_EQ(ReadFile(dir / "f.005"), kUsersText);
}

// This piece, damaged, at its name, as a hard link to another file: the link is broken by a new
// file, and the other name keeps its bytes. An intact copy under a hard link is left as it is.
TEST_F(RestoreSafety, AHardLinkAtAPieceNameIsReplacedByANewFile) {
    std::string damaged = pieces[5];
    std::size_t secondDataLine = 0;
    for (int line = 0; line < 5; ++line) secondDataLine = damaged.find("\r\n", secondDataLine) + 2;
    damaged[secondDataLine + 10] = damaged[secondDataLine + 10] == 'A' ? 'B' : 'A';
    WriteFile(dir / "elsewhere", damaged);
    fs::create_hard_link(dir / "elsewhere", dir / "f.005");
    const ino_t linked = Inode(dir / "elsewhere");
    const ProgramResult r = Restore();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Contains(r.out, "Restored f.005")) << r.out;
    EXPECT_TRUE(ReadFile(dir / "f.005") == pieces[5]);
    EXPECT_NE(Inode(dir / "f.005"), linked);
    EXPECT_EQ(ReadFile(dir / "elsewhere"), damaged);
    EXPECT_EQ(fs::hard_link_count(dir / "elsewhere"), 1u);
}

// ---- The flushes, as strace sees them ----


// The rebuilt file, the restored pieces, and a file replaced with -f, on both ways of making a file.
TEST_F(RestoreSafety, EveryNamePlacedWasFlushedBeforeAndItsFolderAfter) {
    if (!StraceWorks(dir.path())) GTEST_SKIP() << "strace cannot trace here";
    fs::remove(dir / "f.004");
    for (const bool hidden : {false, true}) {
        for (const bool force : {false, true}) {
            SCOPED_TRACE(std::string(hidden ? "hidden names" : "unnamed") + (force ? ", -f" : ""));
            fs::remove(dir / "f.bin");
            fs::remove(dir / "f.004");
            fs::remove(dir / "f.005");
            if (force) WriteFile(dir / "f.bin", "an older version");
            std::vector<std::string> args = {"-qq", "-f", "-e", "trace=openat,linkat,renameat,renameat2,fdatasync,fsync",
                                             "-o", "trace", kUnparcelon, "--restore", "f.001", "f.002", "f.003"};
            if (force) args.push_back("-f");
            const ProgramResult r = RunProgram("strace", args, dir.path(), [hidden] {
                if (hidden) ::setenv("PARCELON_TEST_WRITES", "hidden-names", 1);
                WithoutLeakCheck();
            });
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(CheckFlushes(ReadTrace(ReadFile(dir / "trace"))), (std::set<std::string>{"f.bin", "f.004", "f.005"}));
            EXPECT_TRUE(ReadFile(dir / "f.005") == pieces[5]);
        }
    }
}

}  // namespace
}  // namespace parcelon::test
