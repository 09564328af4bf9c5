// SPDX-License-Identifier: MIT
// TemporaryNames: the fixed list of temporary names and the signal handler that removes them.
#include "parcelon/files/TemporaryNames.h"

#include <fcntl.h>
#include <limits.h>
#include <sched.h>
#include <signal.h>
#include <sys/random.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace parcelon {
namespace {

// A slot is filled while Filling and read by the handler only when Ready, so a signal that comes
// in the middle of a registration sees either nothing or the whole entry.
enum SlotState : int { Free, Filling, Ready };

struct Slot {
    std::atomic<int> state{Free};
    int dirfd = -1;
    char name[NAME_MAX + 1] = {};
};

static_assert(std::atomic<int>::is_always_lock_free, "the handler reads the states without locks");

std::array<Slot, TemporaryName::CAPACITY> slots;

// Set by the first signal; counts the CreationWindows open, and whether this thread holds one (a
// window interrupted on its own thread never resumes: the process ends when the handler returns).
std::atomic<bool> ending{false};
std::atomic<int> creating{0};
thread_local int creatingHere = 0;

static_assert(std::atomic<bool>::is_always_lock_free, "the handler sets the flag without locks");

// A creation on another thread takes a system call or two; a thread stuck in one (a file system
// that hangs) is not waited for beyond this many rounds.
constexpr long MOST_WAIT_ROUNDS = 1L << 20;

void AwaitOtherCreations() {
    for (long round = 0; creating.load(std::memory_order_acquire) > creatingHere && round < MOST_WAIT_ROUNDS; ++round)
        ::sched_yield();
}

extern "C" void RemoveNamesAndEnd(int signal) {
    const int savedErrno = errno;
    ending.store(true, std::memory_order_release);
    AwaitOtherCreations();
    for (Slot& slot : slots)
        if (slot.state.load(std::memory_order_acquire) == Ready) ::unlinkat(slot.dirfd, slot.name, 0);
    // SA_RESETHAND has restored the default action; the signal stays blocked until the handler
    // returns, and then ends the process.
    ::raise(signal);
    errno = savedErrno;
}

void CatchUnlessIgnored(int signal) {
    struct sigaction old{};
    if (::sigaction(signal, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) return;
    struct sigaction action{};
    action.sa_handler = RemoveNamesAndEnd;
    sigemptyset(&action.sa_mask);
    // The other signals wait while the names are removed.
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    sigaddset(&action.sa_mask, SIGHUP);
    sigaddset(&action.sa_mask, SIGPIPE);
    action.sa_flags = SA_RESETHAND;
    ::sigaction(signal, &action, nullptr);
}

}  // namespace

std::string NewHiddenName() {
    static constexpr char LETTERS[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char random[HIDDEN_NAME_RANDOM_LENGTH] = {};
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
        // Without the kernel's generator the names are still unique enough for O_EXCL to sort out.
        static std::atomic<unsigned> counter{0};
        const unsigned mix = static_cast<unsigned>(::getpid()) * 2654435761u + ++counter * 40503u;
        for (std::size_t i = 0; i < sizeof random; ++i) random[i] = static_cast<unsigned char>(mix >> (3 * i));
    }
    std::string name(HIDDEN_NAME_PREFIX);
    for (const unsigned char r : random) name += LETTERS[r % (sizeof LETTERS - 1)];
    return name;
}

TemporaryName::TemporaryName(int dirfd, const char* name) {
    const std::size_t length = std::strlen(name);
    if (length > NAME_MAX) return;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        int expected = Free;
        if (!slots[i].state.compare_exchange_strong(expected, Filling, std::memory_order_acquire)) continue;
        slots[i].dirfd = dirfd;
        std::memcpy(slots[i].name, name, length + 1);
        slots[i].state.store(Ready, std::memory_order_release);
        slot = static_cast<int>(i);
        return;
    }
}

TemporaryName::~TemporaryName() {
    if (slot >= 0) slots[static_cast<std::size_t>(slot)].state.store(Free, std::memory_order_release);
}

CreationWindow::CreationWindow() {
    ++creatingHere;
    creating.fetch_add(1, std::memory_order_acq_rel);
}

CreationWindow::~CreationWindow() {
    creating.fetch_sub(1, std::memory_order_acq_rel);
    --creatingHere;
}

bool CreationWindow::Allowed() const { return !ending.load(std::memory_order_acquire); }

void RemoveTemporaryNamesOnSignals() {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) CatchUnlessIgnored(signal);
}

}  // namespace parcelon
