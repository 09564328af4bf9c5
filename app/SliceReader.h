// SPDX-License-Identifier: MIT
// SliceReader: the split's one pass over its input, read in slices, ahead on a thread beside the
// run's pool when it has one to spare.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <span>

#include "parcelon/codec/CRC32.h"
#include "parcelon/share/SlotRing.h"
#include "parcelon/share/Workers.h"
#include "parcelon/stream/Filter.h"

namespace parcelon {

// What a SliceReader hands its slices to: a filter that takes each of them whole, by one PutSpan of
// any length, where one PutBytes would carry at most 65535 bytes. Owns its attachment as a Filter.
class SliceFilter : public Filter {
public:
    using Filter::Filter;
    virtual void PutSpan(std::span<const byte> data) = 0;
};

// Reads a file from its start through a descriptor straight into slices of a fixed size and passes
// each full slice on by one PutSpan, the last one at the end of input, folding every byte into a
// CRC-32 (FILECRC) on the way; the CRC is complete when the end of input reaches the attachment.
// Produce(count) counts count bytes of the input as read, so that a caller can show progress.
// With a pool that has a thread to spare, that thread reads and checksums the next slice while the
// attachment takes the current one; the bytes passed on and their blocks are the same either way.
// Owns the slices, the attachment (which becomes owned by it) and the descriptor when it opened it;
// a descriptor given to it, the CRC and the pool are borrowed. A failed open throws OpenErr, a
// failed read ReadErr, on the calling thread.
class SliceReader : public Source {
public:
    static constexpr std::uint64_t WHOLE_FILE = ~std::uint64_t{0};

    // Reads the descriptor when it is not -1 (borrowed), else opens fileName. Requires an attachment.
    // The input ends after `length` bytes at the latest, however long the file has grown meanwhile.
    SliceReader(int descriptor, const char* fileName, std::size_t slice, CRC32& crc, WorkerPool* pool,
                SliceFilter* attachment, std::uint64_t length = WHOLE_FILE);
    ~SliceReader() override;
    SliceReader(const SliceReader&) = delete;
    SliceReader& operator=(const SliceReader&) = delete;

    word16 Produce(word16 count) override;
    word32 ProduceAll() override;
    // Reads the rest and passes the last slice on; the CRC is then complete.
    void EndInput() override;
    // Whether the slices are read on a thread beside.
    bool ReadsAhead() const { return reader.Started(); }

private:
    // One slice: its bytes, how many hold input, how many of them Produce has counted, and whether
    // the input ends with it.
    struct Slice {
        SecBlock<byte> bytes;
        std::size_t filled = 0;
        std::size_t counted = 0;
        bool last = false;
        explicit Slice(std::size_t size) : bytes(size) {}
    };

    // Fills the slice from the file and folds it into the CRC; false after a failed read.
    bool Fill(Slice& slice);
    // The slice to count from next, read now or waited for; throws ReadErr after a failed read.
    Slice& Current();
    // Passes the current slice on and lets it be filled again.
    void PassOn();
    void ReadAhead();

    SliceFilter& target;  // the attachment, which the filter base owns
    int descriptor;
    bool owned;
    CRC32& crc;
    std::array<Slice, 2> slices;  // filled and passed on in turn
    std::size_t next = 0;        // the slice Current gives
    SlotRing ring{2};            // with a reader thread: the slices it fills, and those it may
    bool haveCurrent = false;
    bool ended = false;  // the last slice has been passed on
    off_t offset = 0;    // of the next read
    std::uint64_t length;  // the most bytes read
    bool readFailed = false;
    BesideWork reader;  // last: started once the rest is there, and ended before the slices go
};

}  // namespace parcelon
