// SPDX-License-Identifier: MIT
// UniqueFd: the owner of one POSIX file descriptor, closed when the owner goes.
#pragma once

#include <unistd.h>

#include <utility>

namespace parcelon {

// Owns a descriptor (or none, -1) and closes it on destruction; moves hand the ownership on.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            Close();
            fd = std::exchange(other.fd, -1);
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { Close(); }

    int Get() const { return fd; }
    bool Valid() const { return fd >= 0; }
    // Hands the descriptor to a new owner that closes it, leaving none here.
    int Release() { return std::exchange(fd, -1); }

private:
    void Close() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    int fd = -1;
};

}  // namespace parcelon
