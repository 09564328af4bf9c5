// SPDX-License-Identifier: MIT
// TemporaryNames: the names of half-written files that a signal must remove before the run ends.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace parcelon {

// Every hidden name starts so, and only hidden names do: a file being written, or a store of the
// run's own. The rest is HIDDEN_NAME_RANDOM_LENGTH random letters, so a hidden name is short
// whatever the name its file is to get, and every name the file system takes can be written.
inline constexpr std::string_view HIDDEN_NAME_PREFIX = ".unparcelon-";
inline constexpr std::size_t HIDDEN_NAME_RANDOM_LENGTH = 10;

// A new hidden name: the prefix and random letters that nobody can guess.
std::string NewHiddenName();

// One entry of the process-wide list of temporary names, registered for as long as the object
// lives. The list is the one global state of file writing: fixed-size arrays of a folder descriptor
// and a name, so that a signal handler can walk it without allocating. The folder descriptor is
// borrowed and must stay open while the entry lives.
class TemporaryName {
public:
    // The most names registered at once: a restore may create one per piece.
    static constexpr std::size_t CAPACITY = 1024;

    // Registers name in the folder dirfd; Registered() is false when the list is full or the name
    // too long, and then nothing is to be created under that name.
    TemporaryName(int dirfd, const char* name);
    ~TemporaryName();
    TemporaryName(const TemporaryName&) = delete;
    TemporaryName& operator=(const TemporaryName&) = delete;

    bool Registered() const { return slot >= 0; }

private:
    int slot = -1;
};

// The moment in which a thread creates a file under a registered name (or links one there). A
// signal handled on another thread meanwhile waits until the moment is over before it removes the
// names, so that no file is made after the names were removed; once a signal has come, Allowed is
// false and nothing is to be created. Holds no resource but the count of such moments.
class CreationWindow {
public:
    CreationWindow();
    ~CreationWindow();
    CreationWindow(const CreationWindow&) = delete;
    CreationWindow& operator=(const CreationWindow&) = delete;

    bool Allowed() const;
};

// From here on SIGINT, SIGTERM, SIGHUP and SIGPIPE (a closed pipe on standard output) remove every
// registered name, then end the process by the same signal with its default action, so the run
// ends with the usual status for it. A signal ignored when this is called stays ignored.
void RemoveTemporaryNamesOnSignals();

}  // namespace parcelon
