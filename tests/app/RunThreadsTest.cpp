// SPDX-License-Identifier: MIT
// The threads of a program run: never more than -j N + 1 (parcelon: its cores + 1), counted from
// /proc while the program runs, and a run whose threads cannot start goes on with the same output.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/RunThreads.h"
#include "parcelon/share/Workers.h"
#include "support/ProgramRun.h"

namespace parcelon::test {
namespace {

namespace fs = std::filesystem;

// The threads of process pid now: the entries of its task folder, 0 once it is gone.
int ThreadsOf(pid_t pid) {
    const std::string folder = "/proc/" + std::to_string(pid) + "/task";
    DIR* const tasks = ::opendir(folder.c_str());
    if (!tasks) return 0;
    int count = 0;
    while (const dirent* entry = ::readdir(tasks))
        if (entry->d_name[0] != '.') ++count;
    ::closedir(tasks);
    return count;
}

// Runs program with args in dir, on the first `cores` cores when cores is above 0, with the output
// thrown away, and gives the most threads it was seen to have, sampled every few microseconds
// until it ended, and its exit status.
struct Sampled {
    int peak = 0;
    int status = -1;
};

Sampled RunSampled(const std::string& program, const std::vector<std::string>& args, const fs::path& dir, int cores) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (cores > 0) {
            cpu_set_t set;
            CPU_ZERO(&set);
            for (int c = 0; c < cores; ++c) CPU_SET(c, &set);
            if (::sched_setaffinity(0, sizeof set, &set) != 0) ::_exit(120);
        }
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        if (::chdir(dir.c_str()) != 0) ::_exit(121);
        ExecProgram(program, args);
        ::_exit(122);
    }
    Sampled sampled;
    for (;;) {
        sampled.peak = std::max(sampled.peak, ThreadsOf(child));
        int status = 0;
        if (::waitpid(child, &status, WNOHANG) == child) {
            sampled.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return sampled;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
}

// The threads a sanitizer adds to every program of its build: ThreadSanitizer has one of its own.
#if defined(__SANITIZE_THREAD__)
constexpr int SANITIZER_THREADS = 1;
#else
constexpr int SANITIZER_THREADS = 0;
#endif

// A file large enough that a split and a rebuild start every thread they may, its canonical pieces
// in the scratch folder and the same pieces with LF line ends in "lf".
class RunThreads : public testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new ScratchDir;
        content = new std::string(RandomBytes(std::size_t{24} << 20, 22));
        WriteFile(*dir / "data.bin", *content);
        const ProgramResult split = RunProgram(PARCELON_EXE, {PARCELON_EXE, "data.bin"}, dir->path());
        ASSERT_EQ(split.status, 0) << split.err;
        fs::create_directory(*dir / "lf");
        for (int k = 1; fs::exists(*dir / PieceName(k)); ++k) {
            std::string text = ReadFile(*dir / PieceName(k));
            std::erase(text, '\r');
            WriteFile(*dir / "lf" / PieceName(k), text);
            pieces.push_back(PieceName(k));
        }
        ASSERT_GT(pieces.size(), 32u);  // enough for the join's rounds on the pool
    }
    static void TearDownTestSuite() {
        delete content;
        delete dir;
    }
    static std::string PieceName(int k) {
        char name[16];
        std::snprintf(name, sizeof name, "data.%03d", k);
        return name;
    }

    static ScratchDir* dir;
    static std::string* content;
    static std::vector<std::string> pieces;
};

ScratchDir* RunThreads::dir = nullptr;
std::string* RunThreads::content = nullptr;
std::vector<std::string> RunThreads::pieces;

#ifdef UNPARCELON_EXE
TEST_F(RunThreads, UnparcelonRunsAtMostItsJobsAndOneMore) {
    if (std::string(PARCELON_TEST_EMULATOR) != "") GTEST_SKIP() << "an emulator has threads of its own";
    const struct {
        const char* jobs;  // nullptr: no -j
        int threads;
    } cases[] = {{"1", 1}, {"4", 4}, {nullptr, DefaultWorkerCount()}};
    for (const char* folder : {".", "lf"})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(folder) + " pieces, -j " + (c.jobs ? c.jobs : "default"));
            std::vector<std::string> args = {UNPARCELON_EXE, "-q", "-f", "-o", "out.bin"};
            if (c.jobs) args.insert(args.end(), {"-j", c.jobs});
            for (const std::string& piece : pieces) args.push_back(piece);
            const Sampled run = RunSampled(UNPARCELON_EXE, args, *dir / folder, 0);
            ASSERT_EQ(run.status, 0);
            EXPECT_LE(run.peak, c.threads + 1 + SANITIZER_THREADS);
            if (c.threads > 1) {
                EXPECT_GT(run.peak, 1);
            }
            EXPECT_TRUE(ReadFile(*dir / folder / "out.bin") == *content);
        }
}
#endif

TEST_F(RunThreads, ParcelonRunsAtMostItsCoresAndOneMore) {
    if (std::string(PARCELON_TEST_EMULATOR) != "") GTEST_SKIP() << "an emulator has threads of its own";
    for (const int cores : {1, 4, 15}) {
        if (cores > AvailableCores()) continue;  // the machine cannot give them
        SCOPED_TRACE(std::to_string(cores) + " cores");
        ScratchDir out;
        fs::copy_file(*dir / "data.bin", out / "data.bin");
        const Sampled run = RunSampled(PARCELON_EXE, {PARCELON_EXE, "data.bin"}, out.path(), cores);
        ASSERT_EQ(run.status, 0);
        EXPECT_LE(run.peak, std::min(cores, DEFAULT_WORKER_LIMIT) + 1 + SANITIZER_THREADS);
        if (cores > 1) {
            EXPECT_GT(run.peak, 1);
        }
        for (const std::string& piece : pieces) EXPECT_TRUE(ReadFile(out / piece) == ReadFile(*dir / piece)) << piece;
    }
}

// The testing aid lets only so many thread starts succeed: none, or a few of those the pool wants.
void AllowThreadStarts(const char* count) { ::setenv("PARCELON_TEST_THREADS", count, 1); }

TEST_F(RunThreads, ASplitWhoseThreadsCannotStartWritesTheSamePiecesAndSaysSoOnce) {
    const int threads = DefaultWorkerCount();
    if (threads < 2) GTEST_SKIP() << "one core: the split starts no thread";
    const ProgramResult normal = [&] {
        ScratchDir out;
        fs::copy_file(*dir / "data.bin", out / "data.bin");
        return RunProgram(PARCELON_EXE, {PARCELON_EXE, "data.bin"}, out.path());
    }();
    for (const int allowed : {0, 1}) {
        SCOPED_TRACE(std::to_string(allowed) + " threads allowed");
        ScratchDir out;
        fs::copy_file(*dir / "data.bin", out / "data.bin");
        fs::copy_file(*dir / "data.bin", out / "again.bin");
        const std::string count = std::to_string(allowed);
        const ProgramResult r =
            RunProgram(PARCELON_EXE, {PARCELON_EXE, "data.bin", "again.bin"}, out.path(), [&] { AllowThreadStarts(count.c_str()); });
        EXPECT_EQ(r.status, 0);
        // One line, the first time only, although both files would want the threads.
        EXPECT_EQ(r.err, ThreadShortfallLine(threads - allowed, threads + 1) + "\n");
        EXPECT_EQ(r.err, "could not start " + std::to_string(threads - allowed) + " of " + std::to_string(threads + 1) +
                             " threads; going on with " + std::to_string(1 + allowed) + "\n");
        EXPECT_EQ(r.out.substr(0, normal.out.size()), normal.out);
        for (const std::string& piece : pieces) EXPECT_TRUE(ReadFile(out / piece) == ReadFile(*dir / piece)) << piece;
    }
}

// Under a process limit, as a user without the right to pass it: the system refuses every thread,
// and the split and the rebuild go on with their own thread alone, with the same files and the one
// line.
TEST_F(RunThreads, UnderAProcessLimitTheRunGoesOnWithItsOwnThread) {
    const int threads = DefaultWorkerCount();
    if (threads < 2) GTEST_SKIP() << "one core: the split starts no thread";
    // qemu-user starts threads of its own for the program and stops when it cannot.
    if (!std::string(PARCELON_TEST_EMULATOR).empty()) GTEST_SKIP() << "the emulator cannot run under the limit";
    ScratchDir out;
    ::chmod(out.path().c_str(), 0777);
    fs::copy_file(*dir / "data.bin", out / "data.bin");
    const auto limited = [] {
        DropRootPrivileges();
        WithoutLeakCheck();
        const rlimit one{1, 1};
        if (::setrlimit(RLIMIT_NPROC, &one) != 0) ::_exit(124);
    };
    const ProgramResult split = RunProgram(PARCELON_EXE, {PARCELON_EXE, "data.bin"}, out.path(), limited);
    EXPECT_EQ(split.status, 0);
    EXPECT_EQ(split.err, ThreadShortfallLine(threads, threads + 1) + "\n");
    for (const std::string& piece : pieces) EXPECT_TRUE(ReadFile(out / piece) == ReadFile(*dir / piece)) << piece;
#ifdef UNPARCELON_EXE
    fs::remove(out / "data.bin");
    std::vector<std::string> args = {UNPARCELON_EXE, "-q", "-j", "4"};
    for (const std::string& piece : pieces) args.push_back(piece);
    const ProgramResult rebuild = RunProgram(UNPARCELON_EXE, args, out.path(), limited);
    EXPECT_EQ(rebuild.status, 0);
    EXPECT_EQ(rebuild.err, ThreadShortfallLine(4, 5) + "\n");
    EXPECT_TRUE(ReadFile(out / "data.bin") == *content);
#endif
}

#ifdef UNPARCELON_EXE
TEST_F(RunThreads, ARebuildWhoseThreadsCannotStartWritesTheSameFileAndSaysSoOnce) {
    for (const char* folder : {".", "lf"})
        for (const int allowed : {0, 2}) {
            SCOPED_TRACE(std::string(folder) + " pieces, " + std::to_string(allowed) + " threads allowed");
            std::vector<std::string> args = {UNPARCELON_EXE, "-q", "-f", "-o", "out.bin", "-j", "4"};
            for (const std::string& piece : pieces) args.push_back(piece);
            const ProgramResult normal = RunProgram(UNPARCELON_EXE, args, *dir / folder);
            ASSERT_EQ(normal.status, 0) << normal.err;
            const std::string count = std::to_string(allowed);
            const ProgramResult r = RunProgram(UNPARCELON_EXE, args, *dir / folder, [&] { AllowThreadStarts(count.c_str()); });
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.out, normal.out);
            EXPECT_EQ(r.err, "could not start " + std::to_string(4 - allowed) + " of 5 threads; going on with " +
                                 std::to_string(1 + allowed) + "\n" + normal.err);
            EXPECT_TRUE(ReadFile(*dir / folder / "out.bin") == *content);
        }
}
#endif

}  // namespace
}  // namespace parcelon::test
