// SPDX-License-Identifier: MIT
// What strace -f saw a program do to the files it named: the calls read back from a trace, and the
// check that every name was placed on a flushed file and its folder flushed after.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace parcelon::test {

// One call of the trace that makes, names or flushes a file.
struct Traced {
    std::string call;
    std::vector<std::string> args;
    std::string result;
};

// Whether strace runs here and traces the program itself (not under a cross build's emulator).
bool StraceWorks(const std::filesystem::path& scratch);

// The calls of a trace as strace -f writes it, "PID call(arg, arg, ...) = result ...", with a call
// that another thread's call interrupted joined again from its two lines.
std::vector<Traced> ReadTrace(const std::string& text);

// Checks (as test failures) that every name the run placed went to a file flushed by fdatasync
// since it was opened, and that each folder a name went into was flushed by fsync after its last
// name. Gives the names placed.
std::set<std::string> CheckFlushes(const std::vector<Traced>& calls);

}  // namespace parcelon::test
