// SPDX-License-Identifier: MIT
// parcelon's writes under signals and faults: a split that does not end well names no new piece and
// leaves the pieces of an earlier split as they were; the names it places are flushed first; a hard
// link at a piece's name is broken, never written through.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/ProgramRun.h"
#include "support/TracedFlushes.h"

namespace parcelon::test {
namespace {

namespace fs = std::filesystem;

const std::string kParcelon = PARCELON_EXE;

// How the run makes its new files: O_TMPFILE where it works, or always a hidden name.
enum class Way { Unnamed, HiddenName };
std::string WayName(Way way) { return way == Way::Unnamed ? "unnamed" : "hidden names"; }
std::string Hooks(Way way, bool stopBeforeNaming) {
    std::string hooks = way == Way::HiddenName ? "hidden-names" : "";
    if (stopBeforeNaming) hooks += ",stop-before-naming";
    return hooks;
}

std::map<std::string, std::string> Contents(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(dir)) files[entry.path().filename().string()] = ReadFile(entry.path());
    return files;
}

// The run's standard output comes through a pipe; a test reads it as it comes.
struct Child {
    pid_t pid;
    int out;  // the read end of standard output
};

Child Start(const std::vector<std::string>& args, const fs::path& dir, const std::string& hooks) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) throw std::runtime_error("pipe");
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeEnds[1], 1);
        const int devNull = ::open("/dev/null", O_WRONLY);
        ::dup2(devNull, 2);
        ::close(pipeEnds[0]);
        if (::chdir(dir.c_str()) != 0) ::_exit(126);
        ::setenv("PARCELON_TEST_WRITES", hooks.c_str(), 1);
        ::setenv("LC_ALL", "C", 1);
        DefaultSignals();
        ExecProgram(kParcelon, args);
        ::_exit(127);
    }
    ::close(pipeEnds[1]);
    return {pid, pipeEnds[0]};
}

// Reads the child's output until it holds `dots` progress dots (or ends).
void ReadUntilDots(const Child& child, int dots) {
    int seen = 0;
    char c;
    while (seen < dots && ::read(child.out, &c, 1) == 1) seen += c == '.';
}

// The status as a shell gives it: the exit status, or 128 + the signal that ended the run; -1 when
// untilStopped and the run stopped. A run that stops before a name while its end is awaited (the
// signal is being handled on another thread) goes on.
int Wait(const Child& child, bool untilStopped = false) {
    int wstatus = 0;
    while (::waitpid(child.pid, &wstatus, WUNTRACED) == child.pid && WIFSTOPPED(wstatus)) {
        if (untilStopped) return -1;
        ::kill(child.pid, SIGCONT);
    }
    return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
}

// An earlier split of big.bin lies in the folder; a second split of other bytes of the same length
// (the same piece names) is ended by a signal.
class SplitSafety : public ::testing::Test {
protected:
    void SetUp() override {
        WriteFile(dir / "big.bin", RandomBytes(kSize, 1));
        ASSERT_EQ(RunProgram(kParcelon, kArgs, dir.path(), DefaultSignals).status, 0);
        WriteFile(dir / "big.bin", RandomBytes(kSize, 2));
        before = Contents(dir.path());
        ASSERT_EQ(before.size(), 1000u);
    }
    // The earlier split's pieces, except for at most `replaced` names that hold whole pieces of the
    // new one; no other entry. Returns how many were replaced.
    int ExpectEarlierSplitUnchanged(int mostReplaced = 0) {
        const std::map<std::string, std::string> after = Contents(dir.path());
        EXPECT_EQ(after.size(), before.size()) << "no piece of the new split named, nothing hidden left";
        int replaced = 0;
        for (const auto& [name, text] : after) {
            if (!before.contains(name) || text == before[name]) continue;
            ++replaced;
            EXPECT_NE(text.find("FILENAME: big.bin\r\n"), std::string::npos) << name;
            EXPECT_TRUE(text.ends_with("< END OF PARCELON PIECE >\r\n")) << name;
            EXPECT_EQ(text.find("PIECECRC:         "), std::string::npos) << name;
        }
        EXPECT_LE(replaced, mostReplaced) << "the earlier pieces are unchanged";
        return replaced;
    }
    void RestoreEarlierSplit() {
        for (const auto& entry : fs::directory_iterator(dir.path()))
            if (!before.contains(entry.path().filename().string())) fs::remove(entry.path());
        for (const auto& [name, text] : before) WriteFile(dir / name, text);
    }

    static constexpr std::size_t kSize = std::size_t{12} << 20;
    const std::vector<std::string> kArgs = {"-s", "399", "big.bin"};  // 666 of 999 pieces needed
    ScratchDir dir;
    std::map<std::string, std::string> before;
};

// Stopped during the data pass (after a few dots, and later) and just before the first name is
// placed, by each of the signals that end a run, both ways of making the files. A signal sent at
// the first name may be handled on another thread while the main thread goes on placing names:
// the pieces so named are the new split's, whole.
TEST_F(SplitSafety, ASignalDuringTheSplitNamesNoNewPieceAndLeavesNothing) {
    for (const Way way : {Way::Unnamed, Way::HiddenName}) {
        for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
            for (const int dots : {1, 200, -1}) {  // -1: at the first naming
                SCOPED_TRACE(WayName(way) + ", signal " + std::to_string(signal) + ", after " + std::to_string(dots) + " dots");
                const Child child = Start(kArgs, dir.path(), Hooks(way, dots < 0));
                if (dots >= 0) {
                    ReadUntilDots(child, dots);
                    ::kill(child.pid, signal);
                    EXPECT_EQ(Wait(child), 128 + signal);
                } else {
                    ASSERT_EQ(Wait(child, true), -1) << "the run stops before its first name";
                    ::kill(child.pid, signal);
                    ::kill(child.pid, SIGCONT);
                    EXPECT_EQ(Wait(child), 128 + signal);
                }
                ::close(child.out);
                ExpectEarlierSplitUnchanged(dots < 0 ? 999 : 0);
                RestoreEarlierSplit();
            }
        }
    }
}

// A signal while the names are being placed: the names placed hold whole pieces of the new split,
// the others the earlier split's, and no hidden name is left.
TEST_F(SplitSafety, ASignalWhileTheNamesArePlacedLeavesWholePiecesOnly) {
    for (const Way way : {Way::Unnamed, Way::HiddenName}) {
        SCOPED_TRACE(WayName(way));
        const Child child = Start(kArgs, dir.path(), Hooks(way, true));
        for (int stop = 0; stop < 10; ++stop) {
            ASSERT_EQ(Wait(child, true), -1);
            if (stop < 9) ::kill(child.pid, SIGCONT);
        }
        ::kill(child.pid, SIGTERM);
        ::kill(child.pid, SIGCONT);
        EXPECT_EQ(Wait(child), 128 + SIGTERM);
        ::close(child.out);
        EXPECT_GE(ExpectEarlierSplitUnchanged(10), 9);
        RestoreEarlierSplit();
    }
}

// `parcelon big.bin | head -1`: the closed pipe ends the run by SIGPIPE, as a shell with pipefail
// reports it, and nothing of the split is named.
TEST_F(SplitSafety, AClosedPipeOnStandardOutputEndsTheRunLikeTheOtherSignals) {
    for (const Way way : {Way::Unnamed, Way::HiddenName}) {
        SCOPED_TRACE(WayName(way));
        const std::string pipeline = std::string("set -o pipefail; ") + PARCELON_TEST_EMULATOR + " \"$0\" \"$@\" | head -1";
        const ProgramResult r = RunProgram("/bin/bash", {}, dir.path(), [&] {
            DefaultSignals();
            ::setenv("PARCELON_TEST_WRITES", Hooks(way, false).c_str(), 1);
            ::execl("/bin/bash", "bash", "-c", pipeline.c_str(), kParcelon.c_str(), "-s", "399", "big.bin", nullptr);
        });
        EXPECT_EQ(r.status, 128 + SIGPIPE);
        EXPECT_EQ(r.out, "Parcelon version 1.0\n");
        ExpectEarlierSplitUnchanged();
    }
}

// A file-size limit below a piece's size at 999 pieces: every piece fails, the run says so once
// with status 4, and nothing new is named or left.
TEST_F(SplitSafety, AFileSizeLimitFailsTheSplitWithStatus4AndNamesNothing) {
    for (const Way way : {Way::Unnamed, Way::HiddenName}) {
        SCOPED_TRACE(WayName(way));
        const ProgramResult r = RunProgram(kParcelon, kArgs, dir.path(), [way] {
            DefaultSignals();
            ::setenv("PARCELON_TEST_WRITES", Hooks(way, false).c_str(), 1);
            const rlimit limit{8192, 8192};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        });
        EXPECT_EQ(r.status, 4);
        EXPECT_EQ(r.err, "Error writing output files.\n");
        ExpectEarlierSplitUnchanged();
    }
}

// A small file system of its own, where the test may mount one (as root with the capability);
// unmounted when the object goes.
class SmallFileSystem {
public:
    SmallFileSystem(const fs::path& where, const char* size) : where(where) {
        fs::create_directory(where);
        mounted = ::mount("tmpfs", where.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) == 0;
    }
    ~SmallFileSystem() {
        if (mounted) ::umount2(where.c_str(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;
    bool Mounted() const { return mounted; }

private:
    fs::path where;
    bool mounted = false;
};

// 999 pieces of a file half again as large as a full file system: the write fails with status 4,
// nothing new is named, nothing is left and the space is free again, both ways.
TEST(SplitFullDisk, NinehundredNinetyNinePiecesIntoAFullFileSystemNameNothingAndLeaveNothing) {
    const ScratchDir dir;
    const SmallFileSystem small(dir / "small", "4m");
    if (!small.Mounted()) GTEST_SKIP() << "no file system can be mounted here";
    WriteFile(dir / "big.bin", RandomBytes(std::size_t{6} << 20, 4));
    WriteFile(dir / "small" / "big.002", "an earlier piece");
    for (const Way way : {Way::Unnamed, Way::HiddenName}) {
        SCOPED_TRACE(WayName(way));
        const ProgramResult r = RunProgram(kParcelon, {"-s", "202", (dir / "big.bin").string()}, dir / "small", [way] {
            DefaultSignals();
            ::setenv("PARCELON_TEST_WRITES", Hooks(way, false).c_str(), 1);
        });
        EXPECT_EQ(r.status, 4);
        EXPECT_EQ(r.err, "Error writing output files.\n");
        EXPECT_NE(r.out.find("into 999 pieces"), std::string::npos) << r.out;
        EXPECT_EQ(Contents(dir / "small"), (std::map<std::string, std::string>{{"big.002", "an earlier piece"}}));
        struct statvfs space{};
        ASSERT_EQ(::statvfs((dir / "small").c_str(), &space), 0);
        EXPECT_GE(space.f_bfree * space.f_frsize, std::uint64_t{3} << 20) << "the space is free again";
    }
}

// The descriptors a sanitizer's runtime needs beside the program's: among others it probes memory
// through a pipe of its own, and with none left it takes an object for one of another type. A
// sanitizer build needed 5 more than the program's own budget; 16 leaves room.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr rlim_t SANITIZER_DESCRIPTORS = 16;
#else
constexpr rlim_t SANITIZER_DESCRIPTORS = 0;
#endif

// Too few descriptors to hold every piece open: a clear message and status 4 before anything is
// made; a split that fits still runs.
TEST_F(SplitSafety, TooFewDescriptorsForThePiecesAreReportedBeforeAnythingIsMade) {
    const auto limitTo = [](rlim_t files) {
        return [files] {
            DefaultSignals();
            const rlimit limit{files, files};
            ::setrlimit(RLIMIT_NOFILE, &limit);
        };
    };
    const ProgramResult r = RunProgram(kParcelon, kArgs, dir.path(), limitTo(512));
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.err,
              "Error: splitting big.bin into 999 pieces needs 1015 open files, but only 512 are allowed; raise the limit "
              "(ulimit -n) or use a larger piece size.\n");
    ExpectEarlierSplitUnchanged();
    EXPECT_EQ(RunProgram(kParcelon, kArgs, dir.path(), limitTo(1015 + SANITIZER_DESCRIPTORS)).status, 0);
}

// Every piece name placed (renamed from a hidden name, linked from /proc/self/fd first when the
// file had none) belongs to a file flushed by fdatasync before, and the folder is flushed by fsync
// after the last name.
TEST(SplitDurability, EachPlacedNameWasFlushedBeforeItWasPlacedAndTheFolderAfter) {
    for (const Way way : {Way::Unnamed, Way::HiddenName}) {
        SCOPED_TRACE(WayName(way));
        ScratchDir dir;
        if (!StraceWorks(dir.path())) GTEST_SKIP() << "strace is not installed, or may not trace here";
        WriteFile(dir / "data.bin", RandomBytes(300000, 3));
        const ProgramResult r = RunProgram(
            "/usr/bin/env",
            {"strace", "-f", "-qq", "-o", "trace", "-e", "trace=openat,fdatasync,fsync,linkat,renameat,renameat2",
             kParcelon, "-s", "631", "data.bin"},
            dir.path(), [way] {
                ::setenv("PARCELON_TEST_WRITES", Hooks(way, false).c_str(), 1);
                WithoutLeakCheck();
            });
        ASSERT_EQ(r.status, 0) << r.err;
        std::set<std::string> expected;
        for (int piece = 1; piece <= 15; ++piece) {
            const std::string number = std::to_string(piece);
            expected.insert("data." + std::string(3 - number.size(), '0') + number);
        }
        EXPECT_EQ(CheckFlushes(ReadTrace(ReadFile(dir / "trace"))), expected);
    }
}

// A piece name that is a hard link to another file: the new piece replaces the name, and the
// other name keeps its bytes.
TEST(SplitLinks, AHardLinkAtAPieceNameIsBrokenAndTheOtherNameKeepsItsBytes) {
    ScratchDir dir;
    WriteFile(dir / "notes.txt", "123456789");
    WriteFile(dir / "keep.txt", "the other file");
    fs::create_hard_link(dir / "keep.txt", dir / "notes.002");
    const ProgramResult r = RunProgram(kParcelon, {"notes.txt"}, dir.path(), DefaultSignals);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(dir / "keep.txt"), "the other file");
    EXPECT_EQ(fs::hard_link_count(dir / "keep.txt"), 1u);
    EXPECT_TRUE(ReadFile(dir / "notes.002").starts_with("< START OF PARCELON PIECE"));
}

}  // namespace
}  // namespace parcelon::test
