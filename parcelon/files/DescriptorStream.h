// SPDX-License-Identifier: MIT
// DescriptorInput and DescriptorOutput: standard streams over a borrowed open file descriptor,
// for files that must be used through the descriptor they were created or checked with.
#pragma once

#include <sys/types.h>

#include <istream>
#include <ostream>
#include <streambuf>
#include <vector>

namespace parcelon {

// Reads or writes a borrowed descriptor at its own offset with pread and pwrite, from the start of
// the file, whatever the descriptor's offset is; for reading or for writing, never both. Owns its buffer; the descriptor must outlive it.
// A failed read throws from underflow, which the stream turns into badbit; a failed write makes
// overflow and sync fail, which sets badbit too.
class DescriptorBuffer : public std::streambuf {
public:
    static constexpr std::size_t BUFFER_SIZE = std::size_t{1} << 20;

    explicit DescriptorBuffer(int fd) : fd(fd), buffer(BUFFER_SIZE) {}

protected:
    int_type underflow() override;
    int_type overflow(int_type c) override;
    int sync() override;

private:
    bool WritePending();

    int fd;
    std::vector<char> buffer;
    off_t offset = 0;
};

// A stream that reads a borrowed descriptor from the start of its file.
class DescriptorInput : public std::istream {
public:
    explicit DescriptorInput(int fd) : std::istream(nullptr), buffer(fd) { rdbuf(&buffer); }

private:
    DescriptorBuffer buffer;
};

// A stream that writes a borrowed descriptor from the start of its file. Bytes still buffered are
// only written by a flush, so that a failure cannot go unseen.
class DescriptorOutput : public std::ostream {
public:
    explicit DescriptorOutput(int fd) : std::ostream(nullptr), buffer(fd) { rdbuf(&buffer); }

private:
    DescriptorBuffer buffer;
};

}  // namespace parcelon
