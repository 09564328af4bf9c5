// SPDX-License-Identifier: MIT
// unparcelon - : the pieces read from a pipe, held in a scratch file that leaves nothing behind, and
// the clear failures when standard input cannot be held or is misused.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/PieceNames.h"
#include "support/ProgramRun.h"

namespace parcelon::test {
namespace {

namespace fs = std::filesystem;

const std::string kUnparcelon = UNPARCELON_EXE;
const std::string kParcelon = PARCELON_EXE;

// For childSetup: standard input is a pipe that holds text and is then closed, as a shell's pipe
// from a program that has finished. The text must fit into the pipe's buffer (64 KiB on Linux).
void InputFromPipe(const std::string& text) {
    int ends[2];
    if (::pipe(ends) != 0) std::_Exit(125);
    if (::write(ends[1], text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::_Exit(125);
    ::close(ends[1]);
    ::dup2(ends[0], STDIN_FILENO);
    ::close(ends[0]);
}

class StandardInput : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directory(dir / "tmp");
        WriteFile(dir / "f.bin", original);
        ASSERT_EQ(RunProgram(kParcelon, {"-s", "10", "f.bin"}, dir.path()).status, 0);  // 3 needed of 5
        fs::remove(dir / "f.bin");
        for (int k = 1; k <= 5; ++k) pieces.push_back(ReadFile(dir / PieceName(k)));
    }

    // unparcelon with args, standard input the pipe of text, and $TMPDIR the folder tmp (or tmpdir).
    ProgramResult Run(const std::vector<std::string>& args, const std::string& text, const std::string& tmpdir = "",
                      const char* writes = nullptr) {
        const std::string scratch = tmpdir.empty() ? (dir / "tmp").string() : tmpdir;
        return RunProgram(kUnparcelon, args, dir.path(), [&] {
            ::setenv("TMPDIR", scratch.c_str(), 1);
            if (writes) ::setenv("PARCELON_TEST_WRITES", writes, 1);
            InputFromPipe(text);
        });
    }

    bool ScratchFolderEmpty() const { return fs::is_empty(dir / "tmp"); }

    ScratchDir dir;
    const std::string original = RandomBytes(700, 23);
    std::vector<std::string> pieces;  // f.001 to f.005 as parcelon wrote them
};

struct PipeCase {
    std::string what;
    std::vector<std::string> args;
    std::string text;      // what the pipe holds
    const char* writes;    // PARCELON_TEST_WRITES, or none
};

// Whatever the pipe holds, the pieces in it rebuild the file, alone or with named pieces, and the
// scratch file that held it leaves nothing behind, unnamed or (where O_TMPFILE cannot be used) under
// a hidden name removed at once.
TEST_F(StandardInput, PiecesFromAPipeRebuildTheFile) {
    const std::string threePieces = pieces[0] + pieces[2] + pieces[4];
    std::string quoted = "From: a@example.org\nSubject: pieces\n\nHere they are:\n\n";
    for (std::size_t at = 0, next; at < threePieces.size(); at = next + 1) {
        next = threePieces.find('\n', at);
        quoted += "> " + threePieces.substr(at, next - at - 1) + "\n";  // without the CR
    }
    const std::vector<PipeCase> cases = {
        {"one piece in place", {"-", "f.002", "f.004"}, pieces[0], nullptr},
        {"three pieces one after another", {"-"}, threePieces, nullptr},
        {"pieces quoted in a mail", {"-"}, quoted, nullptr},
        {"the piece the named ones lack", {"f.001", "-", "f.005"}, pieces[3], nullptr},
        {"a hidden scratch name", {"-"}, threePieces, "hidden-names"},
    };
    for (const PipeCase& c : cases) {
        SCOPED_TRACE(c.what);
        const ProgramResult r = Run(c.args, c.text, "", c.writes);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(Contains(r.out, "f.bin: rebuilt, 700 bytes")) << r.out;
        EXPECT_EQ(ReadFile(dir / "f.bin"), original);
        EXPECT_TRUE(ScratchFolderEmpty());
        fs::remove(dir / "f.bin");
    }
}

// Standard input is named in messages as such, like any file that holds no piece.
TEST_F(StandardInput, InputWithoutPiecesIsSkippedByName) {
    const ProgramResult empty = Run({"-"}, "");
    EXPECT_EQ(empty.status, 4);
    EXPECT_EQ(empty.out, "standard input: empty file, skipped\n");
    EXPECT_EQ(empty.err, "unparcelon: no piece found among the named files\n");

    const ProgramResult text = Run({"-t", "-", "f.001", "f.002", "f.003"}, "no piece here\n");
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_TRUE(Contains(text.out, "standard input: not a piece, skipped\n")) << text.out;
}

// Without a folder to hold it, standard input cannot be read; the message says where and what to do,
// and the named pieces are still read.
TEST_F(StandardInput, InputThatCannotBeHeldIsAClearReadFailure) {
    const std::string missing = (dir / "no-such-folder").string();
    const ProgramResult r = Run({"-t", "-", "f.001", "f.002", "f.003"}, pieces[3], missing);
    EXPECT_EQ(r.status, 5);
    EXPECT_EQ(r.err, "unparcelon: standard input: cannot make a temporary file in " + missing +
                         " to hold it: No such file or directory (set TMPDIR to a folder that can be written)\n");
    EXPECT_TRUE(Contains(r.out, "f.bin: correct, 700 bytes")) << r.out;
}

// Standard input can be read once, and restoring pieces needs the folder they were read from.
TEST_F(StandardInput, StandardInputTwiceOrWithRestoreIsAUsageError) {
    const std::set<std::string> before = {"f.001", "f.002", "f.003", "f.004", "f.005", "tmp"};
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"-", "f.001", "-"}, "standard input (-) can be named only once"},
        {{"--restore", "-"},
         "--restore writes pieces beside the named ones; it cannot restore pieces read from standard input (-)"},
    };
    for (const auto& [args, message] : cases) {
        SCOPED_TRACE(message);
        const ProgramResult r = Run(args, pieces[0]);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "unparcelon: " + message + "\nType \"unparcelon --help\" for help.\n");
        EXPECT_EQ(r.out, "");
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir.path())) names.insert(entry.path().filename().string());
        EXPECT_EQ(names, before);
    }
}

// A file named "-" is read by a path that says so.
TEST_F(StandardInput, AFileNamedDashIsReadAsDotSlashDash) {
    WriteFile(dir / "-", pieces[1]);
    const ProgramResult r = Run({"-t", "./-", "f.001", "f.003"}, "");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Contains(r.out, "f.bin: correct, 700 bytes")) << r.out;
}

}  // namespace
}  // namespace parcelon::test
