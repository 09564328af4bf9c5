// SPDX-License-Identifier: MIT
// unparcelon's writes under attack and under faults, run with the default signal dispositions: a
// hidden file swapped for a link, the signals that end a run, and a file-size limit.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "parcelon/files/TemporaryNames.h"
#include "support/ProgramRun.h"

namespace parcelon::test {
namespace {

namespace fs = std::filesystem;

const std::string kParcelon = PARCELON_EXE;
const std::string kUnparcelon = UNPARCELON_EXE;
const std::string kVictimText = "the victim's own text\n";

// How a test run makes its new files: O_TMPFILE where it works, or always a hidden name.
enum class Way { Unnamed, HiddenName };
std::string WayName(Way way) { return way == Way::Unnamed ? "Unnamed" : "HiddenName"; }

// Runs unparcelon in dir with the test hooks of the way given and stopping before each naming; at
// every stop, atStop runs and the run goes on. stops counts them. childSetup runs in the child.
ProgramResult RunStopping(Way way, const std::vector<std::string>& args, const fs::path& dir,
                          const std::function<void(pid_t)>& atStop, int& stops,
                          const std::function<void()>& childSetup = {}) {
    const ScratchDir capture;
    const std::string outName = capture.File("out"), errName = capture.File("err");
    const std::string hooks = std::string("stop-before-naming") + (way == Way::HiddenName ? ",hidden-names" : "");

    const pid_t pid = ::fork();
    if (pid == 0) {
        const int out = ::open(outName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(errName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0 || ::chdir(dir.c_str()) != 0) ::_exit(126);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::setenv("PARCELON_TEST_WRITES", hooks.c_str(), 1);
        DefaultSignals();
        if (childSetup) childSetup();
        ExecProgram(kUnparcelon, args);
        ::_exit(127);
    }
    stops = 0;
    int wstatus = 0;
    while (::waitpid(pid, &wstatus, WUNTRACED) == pid && WIFSTOPPED(wstatus)) {
        ++stops;
        atStop(pid);
        ::kill(pid, SIGCONT);
    }
    return {WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus), ReadFile(outName), ReadFile(errName)};
}

std::string Content(std::size_t length) {
    std::string text(length, '\0');
    for (std::size_t i = 0; i < length; ++i) text[i] = static_cast<char>((i * 2654435761u) >> 13);
    return text;
}

// Every entry under dir, folders included, as paths relative to it.
std::set<std::string> Entries(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) names.insert(fs::relative(entry.path(), dir).string());
    return names;
}

// Every piece of name in dir, as arguments of a run there.
std::vector<std::string> PiecesOf(const fs::path& dir, const std::string& prefix) {
    std::vector<std::string> pieces;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().filename().string().starts_with(prefix)) pieces.push_back(entry.path().filename().string());
    return pieces;
}

void ExpectNoHiddenName(const fs::path& dir) {
    for (const std::string& name : Entries(dir))
        EXPECT_EQ(name.find(HIDDEN_NAME_PREFIX), std::string::npos) << "left behind: " << name;
}

// The child of a run that makes its new files the way given.
std::function<void()> MakingFiles(Way way) {
    return [way] {
        DefaultSignals();
        if (way == Way::HiddenName) ::setenv("PARCELON_TEST_WRITES", "hidden-names", 1);
    };
}

class WriteSafety : public ::testing::Test {
protected:
    // Splits content as name in folder (created when missing), and removes the original.
    void MakePieces(const std::string& folder, const std::string& name, const std::string& content) {
        fs::create_directories(dir / folder);
        WriteFile(dir / folder / name, content);
        ASSERT_EQ(RunProgram(kParcelon, {name}, dir / folder, DefaultSignals).status, 0);
        fs::remove(dir / folder / name);
    }
    void MakeVictim() {
        WriteFile(dir / "victim", kVictimText);
        fs::permissions(dir / "victim", fs::perms(0600));
    }
    void ExpectVictimUnchanged() {
        EXPECT_EQ(ReadFile(dir / "victim"), kVictimText);
        EXPECT_EQ(fs::status(dir / "victim").permissions(), fs::perms(0600));
    }

    ScratchDir dir;
};

// What the attacker does at the moment a file is named: every hidden file of unparcelon in the
// folder becomes a link to the victim.
void SwapHiddenFilesForLinks(const fs::path& folder, const fs::path& victim) {
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (!entry.path().filename().string().starts_with(HIDDEN_NAME_PREFIX)) continue;
        fs::remove(entry.path());
        fs::create_symlink(victim, entry.path());
    }
}

struct SwapCase {
    const char* label;
    Way way;
    std::vector<std::string> args;
    const char* swappedFolder;  // where the attacker writes
    const char* target;         // the file that run names last
    int status;                 // 0: the real file is there; 3: a write error, and no file at all
    const char* message;        // the error, when there is one
};

// Pieces of notes.txt in pieces/, piece 2 missing; the rebuild goes to the scratch folder itself.
TEST_F(WriteSafety, AHiddenFileSwappedForALinkLeavesTheVictimAloneAndGivesTheRealFileOrAnError) {
    const std::string notes = Content(200000);
    const std::vector<SwapCase> cases = {
        {"rebuild, nothing to swap", Way::Unnamed, {"pieces/notes.001"}, ".", "notes.txt", 0, ""},
        {"rebuild", Way::HiddenName, {"pieces/notes.001"}, ".", "notes.txt", 3,
         "unparcelon: cannot write notes.txt: Operation canceled\n"},
        {"rebuild replacing a file", Way::Unnamed, {"-f", "pieces/notes.001"}, ".", "notes.txt", 3,
         "unparcelon: cannot write notes.txt: Operation canceled\n"},
        {"rebuild replacing a file", Way::HiddenName, {"-f", "pieces/notes.001"}, ".", "notes.txt", 3,
         "unparcelon: cannot write notes.txt: Operation canceled\n"},
        {"restore", Way::Unnamed, {"--restore", "pieces/notes.001"}, "pieces", "pieces/notes.002", 3,
         "unparcelon: cannot write pieces/notes.002\n"},
        {"restore", Way::HiddenName, {"--restore", "pieces/notes.001"}, "pieces", "pieces/notes.002", 3,
         "unparcelon: cannot write pieces/notes.002\n"},
    };
    for (const SwapCase& c : cases) {
        SCOPED_TRACE(std::string(c.label) + ", " + WayName(c.way));
        fs::remove_all(dir / "pieces");
        fs::remove(dir / "notes.txt");
        MakePieces("pieces", "notes.txt", notes);
        fs::remove(dir / "pieces/notes.002");
        MakeVictim();
        if (std::find(c.args.begin(), c.args.end(), "-f") != c.args.end()) WriteFile(dir / "notes.txt", "old");
        int stops = 0;
        const ProgramResult r = RunStopping(
            c.way, c.args, dir.path(), [&](pid_t) { SwapHiddenFilesForLinks(dir / c.swappedFolder, dir / "victim"); },
            stops);
        EXPECT_GE(stops, 1) << "the hook never stopped the run";
        EXPECT_EQ(r.status, c.status) << r.err;
        ExpectVictimUnchanged();
        const fs::path target = dir / c.target;
        EXPECT_FALSE(fs::is_symlink(target));
        if (c.status == 0) EXPECT_EQ(ReadFile(target), notes);
        else EXPECT_FALSE(fs::exists(target));
        EXPECT_TRUE(r.err.ends_with(c.message)) << r.err;
        ExpectNoHiddenName(dir.path());
    }
}

// A run ended by a signal at the moment its large rebuilt file is complete but not yet named, on
// both ways of making it: nothing is left, and the run ends by that signal.
TEST_F(WriteSafety, ASignalInTheMiddleOfALargeRebuildLeavesNothingAndEndsByTheSignal) {
    MakePieces(".", "big.bin", Content(std::size_t{12} << 20));
    const std::set<std::string> before = Entries(dir.path());
    for (const Way way : {Way::Unnamed, Way::HiddenName}) {
        for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
            SCOPED_TRACE(WayName(way) + ", signal " + std::to_string(signal));
            std::size_t hiddenBytes = 0;
            int stops = 0;
            const ProgramResult r = RunStopping(
                way, PiecesOf(dir.path(), "big."), dir.path(),
                [&](pid_t pid) {
                    for (const auto& entry : fs::directory_iterator(dir.path()))
                        if (!before.contains(entry.path().filename().string())) hiddenBytes += fs::file_size(entry.path());
                    ::kill(pid, signal);
                },
                stops);
            EXPECT_EQ(stops, 1);
            EXPECT_EQ(r.status, 128 + signal) << r.err;
            EXPECT_EQ(hiddenBytes, way == Way::HiddenName ? std::size_t{12} << 20 : 0u)
                << "the hidden file holds the whole rebuild when the signal comes";
            EXPECT_EQ(Entries(dir.path()), before);
        }
    }
}

// A file-size limit below the rebuilt file's size: the write fails with unparcelon's message and
// status 3 instead of SIGXFSZ ending the run, and nothing is left.
TEST_F(WriteSafety, AFileSizeLimitIsAWriteErrorWithStatus3AndLeavesNothing) {
    MakePieces(".", "big.bin", Content(std::size_t{3} << 20));
    const std::set<std::string> before = Entries(dir.path());
    for (const Way way : {Way::Unnamed, Way::HiddenName}) {
        SCOPED_TRACE(WayName(way));
        int stops = 0;
        const ProgramResult r = RunStopping(
            way, PiecesOf(dir.path(), "big."), dir.path(), [](pid_t) {}, stops, [] {
                const rlimit limit{std::size_t{1} << 20, std::size_t{1} << 20};
                ::setrlimit(RLIMIT_FSIZE, &limit);
            });
        EXPECT_EQ(stops, 0) << "nothing is named";
        EXPECT_EQ(r.status, 3);
        EXPECT_EQ(r.err, "unparcelon: error writing big.bin\n");  // and no line for the pieces it read
        EXPECT_EQ(Entries(dir.path()), before);
    }
}

// Names of 240 to 255 bytes, the most the file system takes, on both ways of making a file: the
// file is rebuilt where nothing has its name, forced over an existing file, and restored with a
// lost piece, whose name is as long. The hidden names stay short whatever the name.
TEST_F(WriteSafety, NamesUpToTheFileSystemsLimitAreRebuiltForcedAndRestored) {
    const std::string content = Content(30000);
    for (const std::size_t length : {240u, 247u, 255u}) {
        const std::string name = std::string(length - 4, 'n') + ".bin";
        const std::string firstPiece = std::string(length - 4, 'n') + ".001";
        const std::string secondPiece = std::string(length - 4, 'n') + ".002";
        for (const Way way : {Way::Unnamed, Way::HiddenName}) {
            SCOPED_TRACE(std::to_string(length) + " bytes, " + WayName(way));
            fs::remove_all(dir / "long");
            MakePieces("long", name, content);
            const fs::path folder = dir / "long";
            const std::string lost = ReadFile(folder / secondPiece);
            const std::vector<std::string> pieces = PiecesOf(folder, std::string(length - 4, 'n') + ".0");

            ProgramResult r = RunProgram(kUnparcelon, pieces, folder, MakingFiles(way));
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_TRUE(ReadFile(folder / name) == content) << "the rebuilt file";

            WriteFile(folder / name, "an older version");
            std::vector<std::string> forced = pieces;
            forced.insert(forced.begin(), "-f");
            r = RunProgram(kUnparcelon, forced, folder, MakingFiles(way));
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_TRUE(ReadFile(folder / name) == content) << "the rebuilt file";

            fs::remove(folder / name);
            fs::remove(folder / secondPiece);
            r = RunProgram(kUnparcelon, {"--restore", firstPiece}, folder, MakingFiles(way));
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_TRUE(ReadFile(folder / name) == content) << "the rebuilt file";
            EXPECT_TRUE(ReadFile(folder / secondPiece) == lost) << "the restored piece";
            ExpectNoHiddenName(folder);
        }
    }
}

// One byte past the limit, the file system's own reason is the message, with -f and without.
TEST_F(WriteSafety, ANameTooLongForTheFileSystemIsRefusedWithItsReason) {
    MakePieces(".", "notes.txt", Content(3000));
    const std::string tooLong(256, 'n');
    for (const Way way : {Way::Unnamed, Way::HiddenName}) {
        for (const bool force : {false, true}) {
            SCOPED_TRACE(WayName(way) + (force ? ", -f" : ""));
            std::vector<std::string> args = {"-o", tooLong, "notes.001"};
            if (force) args.insert(args.begin(), "-f");
            const ProgramResult r = RunProgram(kUnparcelon, args, dir.path(), MakingFiles(way));
            EXPECT_EQ(r.status, 3);
            EXPECT_TRUE(r.err.ends_with("unparcelon: cannot write " + tooLong + ": File name too long\n")) << r.err;
            ExpectNoHiddenName(dir.path());
        }
    }
}

// The pieces' folder is swapped for a symbolic link to another folder while the file is rebuilt (at
// the moment the rebuilt file is named, before any piece is restored): the lost piece still goes
// into the folder the pieces were read from, and the other folder's file of that name stays.
TEST_F(WriteSafety, APiecesFolderSwappedForALinkDuringTheRebuildGetsItsPiecesAndTheOtherFolderNothing) {
    const std::string notes = Content(200000);
    for (const Way way : {Way::Unnamed, Way::HiddenName}) {
        SCOPED_TRACE(WayName(way));
        for (const char* folder : {"pieces", "moved", "elsewhere", "out"}) fs::remove_all(dir / folder);
        MakePieces("pieces", "notes.txt", notes);
        const std::string lost = ReadFile(dir / "pieces/notes.002");
        fs::remove(dir / "pieces/notes.002");
        fs::create_directories(dir / "elsewhere");
        fs::create_directories(dir / "out");
        WriteFile(dir / "elsewhere/notes.002", kVictimText);
        int stops = 0;
        const ProgramResult r = RunStopping(
            way, {"--restore", "-d", "out", "pieces/notes.001"}, dir.path(),
            [&](pid_t) {
                if (fs::is_symlink(dir / "pieces")) return;
                fs::rename(dir / "pieces", dir / "moved");
                fs::create_directory_symlink("elsewhere", dir / "pieces");
            },
            stops);
        EXPECT_GE(stops, 2) << "the rebuilt file and the piece are named";
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(ReadFile(dir / "out/notes.txt") == notes);
        EXPECT_TRUE(ReadFile(dir / "moved/notes.002") == lost) << "the piece goes where the pieces were read";
        EXPECT_TRUE(ReadFile(dir / "elsewhere/notes.002") == kVictimText) << "the other folder's file was replaced";
        ExpectNoHiddenName(dir / "elsewhere");
    }
}

}  // namespace
}  // namespace parcelon::test
