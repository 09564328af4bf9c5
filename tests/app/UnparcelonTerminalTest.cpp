// SPDX-License-Identifier: MIT
// unparcelon's progress as a user sees it: the real program run on a pseudo-terminal shows one line
// rewritten in place that its result line replaces, and into pipes it writes no progress at all.
#include <errno.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support/PieceNames.h"
#include "support/ProgramRun.h"

namespace parcelon::test {
namespace {

namespace fs = std::filesystem;

struct TerminalRun {
    int status;
    std::string text;  // all that the program wrote to the terminal, as the terminal got it
};

// Runs unparcelon with args in dir, its standard input, output and error on a new pseudo-terminal
// `columns` wide.
TerminalRun RunOnTerminal(const std::vector<std::string>& args, const fs::path& dir, unsigned short columns) {
    winsize size{};
    size.ws_row = 24;
    size.ws_col = columns;
    int terminal = -1;
    std::fflush(nullptr);
    const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, &size);
    if (pid < 0) throw std::runtime_error("cannot open a pseudo-terminal");
    if (pid == 0) {
        if (::chdir(dir.c_str()) != 0) ::_exit(126);
        ExecProgram(UNPARCELON_EXE, args);
        ::_exit(127);
    }
    std::string text;
    char buffer[4096];
    for (;;) {  // until EIO: the program has closed its side
        const ssize_t n = ::read(terminal, buffer, sizeof buffer);
        if (n > 0) text.append(buffer, static_cast<std::size_t>(n));
        else if (n < 0 && errno == EINTR) continue;
        else break;
    }
    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);
    ::close(terminal);
    return {WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus), text};
}

// The lines a terminal shows after text: a carriage return goes back to the start of the line, other
// characters overwrite what is there; trailing blanks removed.
std::vector<std::string> ScreenLines(const std::string& text) {
    std::vector<std::string> lines(1);
    std::size_t column = 0;
    for (const char c : text) {
        if (c == '\r') {
            column = 0;
        } else if (c == '\n') {
            lines.emplace_back();
            column = 0;
        } else {
            std::string& line = lines.back();
            if (column < line.size()) line[column] = c;
            else line += c;
            ++column;
        }
    }
    for (std::string& line : lines) line.erase(line.find_last_not_of(' ') + 1);
    if (lines.back().empty()) lines.pop_back();
    return lines;
}

// The texts drawn between carriage returns and line ends.
std::vector<std::string> Drawings(const std::string& text) {
    std::vector<std::string> drawings;
    std::string current;
    for (const char c : text) {
        if (c == '\r' || c == '\n') {
            if (!current.empty()) drawings.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty()) drawings.push_back(current);
    return drawings;
}

bool IsProgress(const std::string& drawing, const std::string& name) {
    return drawing.starts_with(name) && Contains(drawing, "% ") && Contains(drawing, " MB/s ") && drawing.ends_with(" left");
}

// Replaces a character of data line `line` (from 1) of a piece by one outside Base64: that line's
// rows are erased in it.
std::string EraseDataLine(std::string piece, int line) {
    std::size_t at = 0;
    for (int i = 0; i < 4 + line - 1; ++i) at = piece.find('\n', at) + 1;
    piece[at + 10] = '*';
    return piece;
}

struct TerminalCase {
    const char* what;
    std::vector<std::string> args;
    std::vector<int> erased;  // pieces whose data line 1 + their number is erased
    std::string target;       // as the progress line names it
    std::string first;        // the announcement line
    unsigned short columns;
};

class UnparcelonTerminal : public ::testing::Test {
protected:
    void SetUp() override {
        std::mt19937 generator(5);
        std::string content(700, '\0');
        for (char& c : content) c = static_cast<char>(generator());
        WriteFile(dir / "f.bin", content);
        ASSERT_EQ(RunProgram(PARCELON_EXE, {"-s", "10", "f.bin"}, dir.path()).status, 0);  // 3 needed, 5 made
        fs::rename(dir / "f.bin", dir / "original.bin");
        for (int k = 1; k <= 5; ++k) pieces.push_back(ReadFile(dir / PieceName(k)));
        crc = pieces[0].substr(pieces[0].find("FILECRC: ") + 9, 8);
    }
    void Prepare(const TerminalCase& c) {
        for (const char* made : {"f.bin", "a-rather-long-name-for-the-rebuilt-file.bin"}) fs::remove(dir / made);
        for (int k = 1; k <= 5; ++k) WriteFile(dir / PieceName(k), pieces[static_cast<std::size_t>(k - 1)]);
        for (const int k : c.erased) WriteFile(dir / PieceName(k), EraseDataLine(ReadFile(dir / PieceName(k)), 1 + k));
    }

    ScratchDir dir;
    std::vector<std::string> pieces;  // as parcelon wrote them
    std::string crc;
};

TEST_F(UnparcelonTerminal, OneLineRewrittenInPlaceGivesWayToTheResultAndPipesGetNone) {
    const std::vector<TerminalCase> cases{
        {"intact pieces", PieceNames({1, 2, 3}), {}, "f.bin", "Rebuilding f.bin from 3 of 3 good pieces (5 made)", 80},
        {"correcting damaged rows", PieceNames({2, 3, 4, 5}), {2, 3}, "f.bin",
         "Rebuilding f.bin from 4 pieces, 2 of them intact, correcting damaged rows (3 needed, 5 made)", 80},
        {"a narrow terminal", {"-o", "a-rather-long-name-for-the-rebuilt-file.bin", "f.001", "f.002", "f.003"}, {},
         "...", "Rebuilding a-rather-long-name-for-the-rebuilt-file.bin from 3 of 3 good pieces (5 made)", 40},
    };
    for (const TerminalCase& c : cases) {
        SCOPED_TRACE(c.what);
        Prepare(c);
        const TerminalRun run = RunOnTerminal(c.args, dir.path(), c.columns);
        EXPECT_EQ(run.status, 0) << run.text;
        const std::string target = c.args[0] == "-o" ? c.args[1] : "f.bin";
        EXPECT_EQ(ReadFile(dir / target), ReadFile(dir / "original.bin"));

        std::size_t progress = 0;
        for (const std::string& drawing : Drawings(run.text)) {
            if (!IsProgress(drawing, c.target)) continue;
            ++progress;
            EXPECT_LT(drawing.size(), c.columns) << drawing;
        }
        EXPECT_GE(progress, 1u) << run.text;
        const std::vector<std::string> screen = ScreenLines(run.text);
        ASSERT_FALSE(screen.empty()) << run.text;
        EXPECT_EQ(screen.back(), target + ": rebuilt, 700 bytes, CRC-32 " + crc) << run.text;
        EXPECT_TRUE(std::ranges::find(screen, c.first) != screen.end()) << run.text;
        for (const std::string& line : screen) EXPECT_FALSE(Contains(line, "MB/s")) << "left on the screen: " << line;

        Prepare(c);
        const ProgramResult piped = RunProgram(UNPARCELON_EXE, c.args, dir.path());
        EXPECT_EQ(piped.status, 0);
        EXPECT_EQ(piped.out.find_first_of("\r%*"), std::string::npos) << piped.out;
        EXPECT_FALSE(Contains(piped.out, "MB/s")) << piped.out;
        EXPECT_TRUE(Contains(piped.out, c.first + "\n")) << piped.out;
        EXPECT_TRUE(piped.out.ends_with("\n" + target + ": rebuilt, 700 bytes, CRC-32 " + crc + "\n")) << piped.out;
    }
}

// -q keeps even a terminal free of everything but errors.
TEST_F(UnparcelonTerminal, QuietShowsNoProgress) {
    const TerminalRun run = RunOnTerminal({"-q", "f.001", "f.002", "f.003"}, dir.path(), 80);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.text, "");
}

}  // namespace
}  // namespace parcelon::test
