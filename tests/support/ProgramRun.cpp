// SPDX-License-Identifier: MIT
// Test support: running programs and scratch directories.
#include "support/ProgramRun.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string_view>

namespace parcelon::test {

namespace {

// Forks; the child enters dir, takes /dev/null as input and the capture files as output, and runs
// child, which must not return. The parent waits and collects the result. The child's messages are
// those of the C locale, and its options are read in the usual order, whatever the environment of
// the test run: a child that needs otherwise sets its environment itself.
ProgramResult RunCaptured(const std::filesystem::path& dir, const std::function<void()>& child) {
    char outName[] = "/tmp/parcelon-out-XXXXXX", errName[] = "/tmp/parcelon-err-XXXXXX";
    const int outFd = ::mkstemp(outName), errFd = ::mkstemp(errName);
    if (outFd < 0 || errFd < 0) throw std::runtime_error("cannot create capture files");
    std::cout.flush();
    std::fflush(nullptr);  // nothing buffered in this process may end up in the child's capture
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(dir.c_str()) != 0) ::_exit(126);
        const int devNull = ::open("/dev/null", O_RDONLY);
        ::dup2(devNull, 0);
        ::dup2(outFd, 1);
        ::dup2(errFd, 2);
        ::setenv("LC_ALL", "C", 1);
        ::unsetenv("POSIXLY_CORRECT");
        child();
        ::_exit(127);
    }
    int wstatus = 0;
    rusage usage{};
    ::wait4(pid, &wstatus, 0, &usage);
    ::close(outFd);
    ::close(errFd);
    ProgramResult result{WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus), ReadFile(outName),
                         ReadFile(errName), usage.ru_maxrss};
    ::unlink(outName);
    ::unlink(errName);
    return result;
}

}  // namespace

void ExecProgram(const std::string& program, const std::vector<std::string>& args) {
    std::vector<std::string> words;  // the emulator's words, then the program and its arguments
    std::istringstream emulator(PARCELON_TEST_EMULATOR);
    for (std::string word; emulator >> word;) words.push_back(word);
    words.push_back(program);
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());  // a bare emulator name is looked up in PATH; a program path is taken as it is
}

ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::filesystem::path& dir, const std::function<void()>& childSetup) {
    return RunCaptured(dir, [&] {
        if (childSetup) childSetup();
        ExecProgram(program, args);
    });
}

ProgramResult RunInChild(const std::function<int()>& body, const std::filesystem::path& dir) {
    return RunCaptured(dir, [&] {
        const int status = body();
        std::cout.flush();
        std::cerr.flush();
        ::_exit(status & 0xFF);
    });
}

ScratchDir::ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "parcelon-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot create a scratch directory in " + pattern);
    dir = pattern;
}

std::string ScratchDir::Write(const std::string& name, const std::string& content) const {
    WriteFile(dir / name, content);
    return File(name);
}

ScratchDir::~ScratchDir() {
    std::error_code ec;
    // Tests may leave read-only files or directories; make them removable first.
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(dir, ec);
}

std::string RandomBytes(std::size_t length, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(length, '\0');
    for (char& c : bytes) c = static_cast<char>(generator());
    return bytes;
}

std::string RandomBytesWithEscapes(std::size_t length, unsigned seed) {
    std::string bytes = RandomBytes(length, seed);
    for (std::size_t at = 1000; at + 8 < length; at += 7919) bytes.replace(at, 8, 8, '\xFF');
    return bytes;
}

std::string ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void WriteFile(const std::filesystem::path& file, const std::string& content) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

}  // namespace parcelon::test

namespace parcelon::test {
namespace {
// The sanitizer options in `variable` without their log_path, so that reports go to standard error.
void DropSanitizerLogPath(const char* variable) {
    const char* options = std::getenv(variable);
    if (options == nullptr) return;
    std::string kept;
    std::string_view rest = options;
    while (!rest.empty()) {
        const std::size_t end = std::min(rest.find(':'), rest.size());
        const std::string_view option = rest.substr(0, end);
        if (!option.starts_with("log_path=")) kept.append(kept.empty() ? "" : ":").append(option);
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    ::setenv(variable, kept.c_str(), 1);
}
}  // namespace

void DefaultSignals() {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGXFSZ, SIGPIPE}) ::signal(signal, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

void WithoutLeakCheck() {
    const char* options = std::getenv("ASAN_OPTIONS");
    ::setenv("ASAN_OPTIONS", ((options ? std::string(options) + ":" : std::string()) + "detect_leaks=0").c_str(), 1);
}

void DropRootPrivileges() {
    if (::geteuid() != 0) return;
    DropSanitizerLogPath("ASAN_OPTIONS");
    DropSanitizerLogPath("UBSAN_OPTIONS");
    constexpr uid_t kNobody = 65534;
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(125);
}

void LoseStream(int fd, LostStream how) {
    ::signal(SIGPIPE, SIG_DFL);
    if (how == LostStream::FullDisk) {
        const int full = ::open("/dev/full", O_WRONLY);
        if (full < 0 || ::dup2(full, fd) < 0) ::_exit(126);
        return;
    }
    int ends[2];
    if (::pipe(ends) != 0 || ::dup2(ends[1], fd) < 0) ::_exit(126);
    ::close(ends[0]);
}

}  // namespace parcelon::test
