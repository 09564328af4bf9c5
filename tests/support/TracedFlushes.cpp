// SPDX-License-Identifier: MIT
// Reading strace's lines back, and the flush order that every placed name must have followed.
#include "support/TracedFlushes.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "parcelon/files/TemporaryNames.h"
#include "support/ProgramRun.h"

namespace parcelon::test {
namespace {

// Looks at the start of the whole string, so a path with a folder before the hidden name does not
// count.
bool IsHidden(const std::string& name) { return name.starts_with(HIDDEN_NAME_PREFIX); }

// strace -f ends a call that another thread's call interrupts with " <unfinished ...>" and gives
// the rest later on a line "PID <... NAME resumed>...", of the same thread.
std::vector<std::string> JoinedLines(const std::string& text) {
    std::vector<std::string> lines;
    std::map<std::string, std::string> unfinished;  // by thread
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const std::string thread = line.substr(0, line.find(' '));
        if (const std::size_t cut = line.find(" <unfinished ...>"); cut != std::string::npos) {
            // The first half keeps its thread number, so the joined line looks like one that was
            // never interrupted.
            unfinished[thread] = line.substr(0, cut);
            continue;
        }
        if (const std::size_t resumed = line.find(" resumed>"); resumed != std::string::npos) {
            // The marker " resumed>" is 9 characters long. "12 fsync(5 <unfinished ...>" and "12
            // <... fsync resumed>) = 0" join to "12 fsync(5) = 0", which takes its place in the
            // order where the call ended.
            line = unfinished[thread] + line.substr(resumed + 9);
            unfinished.erase(thread);
        }
        lines.push_back(line);
    }
    return lines;
}

}  // namespace

bool StraceWorks(const std::filesystem::path& scratch) {
    if (!std::string(PARCELON_TEST_EMULATOR).empty()) return false;
    // Tries strace on a trivial program, since it may be absent or not permitted to trace; either
    // way the status is not 0.
    return RunProgram("strace", {"-f", "-qq", "-o", "probe", "true"}, scratch).status == 0;
}

// None of the calls traced has " = " in its arguments.
std::vector<Traced> ReadTrace(const std::string& text) {
    std::vector<Traced> calls;
    for (const std::string& line : JoinedLines(text)) {
        const std::size_t name = line.find_first_not_of(' ', line.find_first_not_of("0123456789"));
        const std::size_t open = line.find('(', name);
        const std::size_t equals = line.find(" = ", open);
        // The last parenthesis before the result closes the call, so parentheses within the
        // arguments do no harm.
        const std::size_t close = equals == std::string::npos ? std::string::npos : line.rfind(')', equals);
        // Lines without a call and its result, such as exit notices, are passed over.
        if (name == std::string::npos || open == std::string::npos || close == std::string::npos || close < open) continue;
        // Only the first word is kept: "-1 ENOENT (...)" gives "-1".
        const std::string result = line.substr(equals + 3, line.find(' ', equals + 3) - (equals + 3));
        Traced t{line.substr(name, open - name), {}, result};
        std::stringstream args(line.substr(open + 1, close - open - 1));
        for (std::string a; std::getline(args, a, ',');) {
            while (!a.empty() && a.front() == ' ') a.erase(0, 1);
            // Without their quotes, names compare equal to plain strings and IsHidden can see the
            // prefix.
            if (a.size() >= 2 && a.front() == '"') a = a.substr(1, a.size() - 2);
            t.args.push_back(a);
        }
        calls.push_back(t);
    }
    return calls;
}

// Goes through the calls once in trace order. For example, openat giving 5, fdatasync(5), a rename
// into folder 4 and then fsync(4) pass; without the last call, folder 4 is still in lastNamed at
// the end and is reported.
std::set<std::string> CheckFlushes(const std::vector<Traced>& calls) {
    std::set<std::string> flushed;                 // descriptors flushed since they were opened
    std::map<std::string, std::string> hiddenFd;   // hidden name -> descriptor of its file
    std::map<std::string, std::size_t> lastNamed;  // folder descriptor -> the call that named last in it
    std::set<std::string> names;
    const auto named = [&](const std::string& fd, const std::string& folder, const std::string& name, std::size_t at) {
        // A hidden name that was never seen opened gives an empty descriptor, which is not in
        // flushed, so it fails here too.
        EXPECT_TRUE(flushed.contains(fd)) << name << " was named before its file (descriptor " << fd << ") was flushed";
        lastNamed[folder] = at;
        names.insert(name);
    };
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const Traced& c = calls[i];
        // A failed call changed nothing, so it neither flushes nor names.
        if (c.result.starts_with("-")) continue;
        if (c.call == "openat") {
            // Descriptor numbers are used again after a close, so a flush of the earlier file must
            // not count for the new one.
            flushed.erase(c.result);
            if (c.args.size() > 1 && IsHidden(c.args[1])) hiddenFd[c.args[1]] = c.result;
        } else if (c.call == "fdatasync" || c.call == "fsync") {
            flushed.insert(c.args[0]);
            // Only fsync settles a folder; fdatasync counts for file content alone. A later name
            // in the same folder enters it again.
            if (c.call == "fsync") lastNamed.erase(c.args[0]);
        } else if (c.call == "linkat" && c.args.size() >= 4) {
            const std::string& from = c.args[1];
            // A file without a name is linked through its descriptor: the prefix has 14
            // characters, so "/proc/self/fd/5" gives "5".
            const std::string fd = from.starts_with("/proc/self/fd/") ? from.substr(14) : hiddenFd[from];
            // A link to a hidden name places nothing yet; the descriptor is remembered for the
            // rename that follows.
            if (IsHidden(c.args[3])) hiddenFd[c.args[3]] = fd;
            else named(fd, c.args[2], c.args[3], i);
        } else if ((c.call == "renameat" || c.call == "renameat2") && c.args.size() >= 4 && !IsHidden(c.args[3])) {
            named(hiddenFd[c.args[1]], c.args[2], c.args[3], i);
        }
    }
    for (const auto& [folder, at] : lastNamed) ADD_FAILURE() << "folder " << folder << " was not flushed after call " << at;
    return names;
}

}  // namespace parcelon::test
