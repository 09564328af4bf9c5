// SPDX-License-Identifier: MIT
// Test support: run a built program in a scratch directory and capture its output and exit status;
// scratch directories and small file helpers.
#pragma once

#include <sys/resource.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace parcelon::test {

struct ProgramResult {
    int status;  // exit status 0..255, or 128 + signal
    std::string out;
    std::string err;
    long peakResidentKiB = 0;  // the child's largest resident set, as wait4 tells it
};

// Runs program with args (argv[0] is the program path) in directory dir, with LC_ALL=C and without
// POSIXLY_CORRECT. childSetup, when given, runs in the child before exec (to set resource limits or
// the environment, for example).
ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::filesystem::path& dir, const std::function<void()>& childSetup = {});

// Replaces this process by program with args (argv[0] is the program path), started through the
// emulator that the tests run under in a cross build (PARCELON_TEST_EMULATOR, empty for a native
// build). Returns only when the exec fails.
void ExecProgram(const std::string& program, const std::vector<std::string>& args);

// Runs body in a child process in directory dir, with standard output and error captured and the
// environment set as for a program; body's result is the exit status. For library entry points
// that take test hooks.
ProgramResult RunInChild(const std::function<int()>& body, const std::filesystem::path& dir);

// A fresh empty directory under the system's temporary directory, removed with everything in it
// when the object goes.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& path() const { return dir; }
    std::filesystem::path operator/(const std::string& name) const { return dir / name; }
    // The path of name in the directory, as a string for the stream classes.
    std::string File(const std::string& name) const { return (dir / name).string(); }
    // Writes content to name in the directory and returns the file's path.
    std::string Write(const std::string& name, const std::string& content) const;

private:
    std::filesystem::path dir;
};

std::string ReadFile(const std::filesystem::path& file);
// `length` bytes of a Mersenne twister seeded with seed, one byte a draw: the same for every run.
std::string RandomBytes(std::size_t length, unsigned seed);
// Random bytes with runs of 0xFF, which make words above 65519 and so the escaped symbols of a
// piece's stream.
std::string RandomBytesWithEscapes(std::size_t length, unsigned seed);
void WriteFile(const std::filesystem::path& file, const std::string& content);

}  // namespace parcelon::test

namespace parcelon::test {
// Where a child's console stream goes to be lost: /dev/full, or a pipe whose reading end is closed.
enum class LostStream { FullDisk, ClosedPipe };
// For childSetup: standard output (fd 1) or standard error (fd 2) is lost the way given, with
// SIGPIPE at its default action, as a shell leaves it.
void LoseStream(int fd, LostStream how);

// For childSetup: the child starts as a program started from a shell would, with no signal
// ignored or blocked, whatever the test runner does with them.
void DefaultSignals();

// For childSetup: a child running as root gives up root, so that file permissions apply to it as
// they do to a user. The directory it works in must then be writable by everyone. A sanitizer
// build's reports then go to the child's standard error, where the test sees them, since the
// user cannot write to the folder that collects them.
void DropRootPrivileges();

// For childSetup: a sanitizer build does not check for leaks in the child. The leak checker stops
// the process with a thread of its own under ptrace, which fails under strace and under a process
// limit; the other checks stay on.
void WithoutLeakCheck();
}  // namespace parcelon::test
