// SPDX-License-Identifier: MIT
// SliceReader: reading the input into two slices in turn, on the calling thread or on one beside.
#include "app/SliceReader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "parcelon/files/FileErrors.h"
#include "parcelon/files/ReadAt.h"

namespace parcelon {

SliceReader::SliceReader(int descriptor, const char* fileName, std::size_t slice, CRC32& crc, WorkerPool* pool,
                         SliceFilter* attachment, std::uint64_t length)
    : Source(attachment),
      target(*attachment),
      descriptor(descriptor >= 0 ? descriptor : ::open(fileName, O_RDONLY | O_CLOEXEC)),
      owned(descriptor < 0),
      crc(crc),
      slices{Slice(slice), Slice(slice)},
      length(length),
      // Reading ahead keeps the runs fed whatever else is beside them: it may take the last thread.
      reader(this->descriptor >= 0 ? pool : nullptr, [this] { ReadAhead(); }, BesideWork::Take::TheLast) {
    if (this->descriptor < 0) throw OpenErr();
}

SliceReader::~SliceReader() {
    ring.Close();  // a reader waiting for a slice wakes to the close
    reader.Wait();
    if (owned) ::close(descriptor);
}

bool SliceReader::Fill(Slice& slice) {
    slice.filled = slice.counted = 0;
    slice.last = false;
    const std::uint64_t left = length - static_cast<std::uint64_t>(offset);
    const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(slice.bytes.Size(), left));
    const ReadAtResult read = ReadFullyAt(descriptor, slice.bytes.data(), size, static_cast<std::uint64_t>(offset));
    offset += static_cast<off_t>(read.bytes);
    slice.filled = read.bytes;
    if (read.failed) {
        readFailed = slice.last = true;
        return false;
    }
    if (read.bytes < slice.bytes.Size()) slice.last = true;  // the end of the file, or of `length`
    for (std::size_t at = 0; at < slice.filled; at += 65535)
        crc.HashBytes(slice.bytes.data() + at, static_cast<word16>(std::min<std::size_t>(65535, slice.filled - at)));
    return true;
}

void SliceReader::ReadAhead() {
    for (;;) {
        const std::optional<std::size_t> k = ring.AwaitFree();
        if (!k) return;
        Slice& slice = slices[*k];
        const bool read = Fill(slice);
        ring.Filled();
        if (!read || slice.last) return;
    }
}

SliceReader::Slice& SliceReader::Current() {
    Slice& slice = slices[next];
    if (haveCurrent) return slice;
    // The reader thread's hand-over makes its writes to the slice, the CRC and readFailed visible here.
    if (reader.Started()) ring.AwaitFilled();  // only the destructor closes the ring
    else Fill(slice);
    if (readFailed) throw ReadErr();
    haveCurrent = true;
    return slice;
}

void SliceReader::PassOn() {
    Slice& slice = slices[next];
    if (slice.filled != 0) target.PutSpan({slice.bytes.data(), slice.filled});
    ended = slice.last;
    haveCurrent = false;
    next ^= 1;
    if (reader.Started() && !ended) ring.Emptied();
}

word16 SliceReader::Produce(word16 count) {
    word16 total = 0;
    while (total < count && !ended) {
        Slice& slice = Current();
        const std::size_t n = std::min<std::size_t>(count - total, slice.filled - slice.counted);
        slice.counted += n;
        total = static_cast<word16>(total + n);
        // With slices of 100000 bytes and calls for 16384, the seventh call counts the last 1696
        // bytes, passes the slice on and takes 14688 from the next. An empty last slice also gets
        // here, which sets ended and stops the loop.
        if (slice.counted == slice.filled && (slice.last || slice.filled == slice.bytes.Size())) PassOn();
    }
    return total;
}

word32 SliceReader::ProduceAll() {
    word32 total = 0;
    for (word16 got; (got = Produce(65535)) != 0;) total += got;
    return total;
}

void SliceReader::EndInput() { ProduceAll(); }

}  // namespace parcelon
