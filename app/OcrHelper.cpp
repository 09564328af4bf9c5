// SPDX-License-Identifier: MIT
// OcrHelper: finding unparcelon-ocr and running it with posix_spawn.
#include "app/OcrHelper.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "parcelon/files/ScratchFile.h"
#include "parcelon/files/UniqueFd.h"

// Finds the helper program near the running one and runs it once per call as a child process. The
// scan becomes the child's standard input, a nameless scratch file its standard output and a pipe
// its standard error. The parent reads the pipe to its end before it waits for the child, and the
// exit status then decides whether the caller gets the output file or a message built from the
// last error line.
extern char** environ;

namespace parcelon {
namespace {

namespace fs = std::filesystem;

// The helper's path relative to the folder the programs are installed into, set by the build.
#ifdef PARCELON_OCR_HELPER_FROM_BIN
constexpr const char* HELPER_FROM_BIN = PARCELON_OCR_HELPER_FROM_BIN;
#else
// With null here OcrHelperPath() returns nothing before it looks at the disk.
constexpr const char* HELPER_FROM_BIN = nullptr;
#endif

// access() with X_OK also succeeds for a folder that may be entered, so folders are ruled out
// separately.
bool IsProgram(const fs::path& path) { return ::access(path.c_str(), X_OK) == 0 && !fs::is_directory(path); }

// The environment of the helper: the program's, its OpenMP teams held to one thread.
std::vector<std::string> HelperEnvironment() {
    std::vector<std::string> variables;
    bool limitSet = false;
    for (char** variable = environ; *variable; ++variable) {
        variables.emplace_back(*variable);
        // The "=" is part of the prefix, so a variable whose name is merely longer does not count.
        // A value already set is passed on unchanged.
        limitSet = limitSet || std::string_view(*variable).starts_with("OMP_THREAD_LIMIT=");
    }
    if (!limitSet) variables.emplace_back("OMP_THREAD_LIMIT=1");
    return variables;
}

// All the helper writes on its standard error, up to its end.
std::string ReadToEnd(int fd) {
    std::string text;
    std::array<char, 4096> buffer{};
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return text;
        // Beyond 65536 bytes the text is dropped but reading goes on, so the helper cannot block
        // on a full pipe. The size is tested before the append, so text may end up to 4095 bytes
        // above that.
        if (text.size() < 65536) text.append(buffer.data(), static_cast<std::size_t>(n));
    }
}

// The last line the helper wrote on its standard error: why it failed.
std::string LastLine(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    const std::size_t start = text.rfind('\n');
    // "a\nb\n" is first trimmed to "a\nb"; the line feed is then at 1 and the result is "b".
    return start == std::string::npos ? text : text.substr(start + 1);
}

// Ends the wait for the child, through interruptions; its wait status, or -1.
int WaitFor(pid_t child) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return status;
}

// Why the helper's run failed, from its wait status and the last line of its standard error.
std::string FailureOf(int status, const std::string& errors) {
    const std::string said = LastLine(errors);
    // Only this exit status lets the helper's own words stand alone. A status of -1 from WaitFor()
    // passes both tests and ends in the general "failed" message.
    if (status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == OCR_HELPER_FAILED && !said.empty()) return said;
    if (status >= 0 && WIFSIGNALED(status))
        return std::string(OCR_HELPER_NAME) + " ended by signal " + std::to_string(WTERMSIG(status)) +
               (said.empty() ? "" : ": " + said);
    return std::string(OCR_HELPER_NAME) + " failed" + (said.empty() ? "" : ": " + said);
}

}  // namespace

bool OcrHelperBuilt() { return HELPER_FROM_BIN != nullptr; }

std::optional<std::string> OcrHelperPath() {
    if (!HELPER_FROM_BIN) return std::nullopt;
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    if (error) return std::nullopt;
    // The folder of the running program is tried first, so a helper there wins over the one at the
    // installed path.
    for (const fs::path& candidate : {program.parent_path() / OCR_HELPER_NAME, program.parent_path() / HELPER_FROM_BIN})
        if (IsProgram(candidate)) return candidate.lexically_normal().string();
    return std::nullopt;
}

HelperOutput RunOcrHelper(const std::string& helperPath, const SharedFile& scan, std::string_view mode, std::size_t page) {
    const std::string folder = ScratchFolder();
    UniqueFd output = NamelessFileIn(folder);
    if (!output.Valid())
        return {nullptr, "cannot make a temporary file in " + folder + ": " + std::strerror(errno) +
                             " (set TMPDIR to a folder that can be written)"};
    std::array<int, 2> errorPipe{};
    // O_CLOEXEC keeps both pipe ends out of the started program; the copy that dup2 makes as its
    // standard error lacks the flag and stays open.
    if (::pipe2(errorPipe.data(), O_CLOEXEC) != 0) return {nullptr, std::string("cannot start ") + std::string(OCR_HELPER_NAME) + ": " + std::strerror(errno)};
    UniqueFd errorRead(errorPipe[0]), errorWrite(errorPipe[1]);

    std::vector<std::string> arguments{helperPath, std::string(mode)};
    // Page 0 adds no argument; page 3 with "--page" gives the arguments helperPath, "--page", "3".
    if (page != 0) arguments.push_back(std::to_string(page));
    const std::vector<std::string> environment = HelperEnvironment();
    std::vector<char*> argv, envp;
    // The pointers lead into the strings of arguments and environment, so neither vector may
    // change from here until the spawn returns.
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    for (const std::string& variable : environment) envp.push_back(const_cast<char*>(variable.c_str()));
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, scan.Descriptor(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output.Get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errorWrite.Get(), STDERR_FILENO);
    pid_t child = 0;
    const int spawned = ::posix_spawn(&child, helperPath.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself, so errno is not consulted.
    if (spawned != 0) return {nullptr, "cannot start " + helperPath + ": " + std::strerror(spawned)};
    // The parent's write end must be closed before reading: while it is open, the pipe never
    // reports its end and ReadToEnd() would not return.
    errorWrite = UniqueFd();
    const std::string errors = ReadToEnd(errorRead.Get());
    const int status = WaitFor(child);
    if (status < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {nullptr, FailureOf(status, errors)};
    // The descriptor's ownership moves from output to the SharedFile, so it stays open after this
    // function returns.
    return {std::make_shared<const SharedFile>(output.Release()), {}};
}

}  // namespace parcelon
