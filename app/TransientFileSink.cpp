// SPDX-License-Identifier: MIT
// TransientFileSink: buffered writes that open and close a named file once per flush, or go
// through a held descriptor.
#include "app/TransientFileSink.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "parcelon/files/FileErrors.h"
#include "parcelon/kernels/KernelTable.h"

namespace parcelon {

TransientFileSink::TransientFileSink(const char* fileName, std::int64_t initialPosition, std::size_t bufferSize,
                                     KernelChoice kernel)
    : fileName(fileName),
      capacity(std::max<std::size_t>(bufferSize, 1)),
      kernel(kernel),
      buffer(StoredRoom(capacity)),
      position(initialPosition) {}

TransientFileSink::TransientFileSink(int descriptor, std::int64_t initialPosition, std::size_t bufferSize,
                                     KernelChoice kernel)
    : TransientFileSink("", initialPosition, bufferSize, kernel) {
    // Set in the body because a delegating constructor can't initialise members itself.
    this->descriptor = descriptor;
}

void TransientFileSink::TakeMadeFile() {
    if (pending.valid()) {
        descriptor = pending.get();
        pending = {};
    }
}

TextModeFile& TransientFileSink::Open() {
    TakeMadeFile();
    // A descriptor's file is checked once and then kept: a flush through it is a single pwrite.
    if (descriptor >= 0 && open) return *open;
    auto file = descriptor >= 0 ? std::make_unique<TextModeFile>(descriptor, OpenMode())
                                : std::make_unique<TextModeFile>(fileName.c_str(), OpenMode());
    CheckOpened(*file);
    open = std::move(file);
    return *open;
}

void TransientFileSink::Close(const TextModeFile& file) {
    position = file.Tell();
    const bool failed = file.Failed();
    if (descriptor < 0) open.reset();
    if (failed) throw WriteErr();
}

std::size_t TransientFileSink::StoredRoom(std::size_t capacity) {
    // Text lines store 2 bytes more a line, a Base64 line 74 for 73: an eighth more and the 32
    // bytes of the translation's last step hold them, and leave a run of line feeds, which stores
    // twice its length, to flush early. The room is allocated whole and wiped whole at the end, so
    // what text never fills would only be faulted in to be wiped.
    return std::min(2 * capacity, capacity + capacity / 8) + 64;
}

std::size_t TransientFileSink::Gather(const byte* data, std::size_t length) {
    const LineEndsStored step = Kernels(kernel).storeLineEnds(data, length, buffer.data() + storedWaiting, buffer.Size() - storedWaiting);
    storedWaiting += step.stored;
    leftOver += step.consumed;
    return step.consumed;
}

void TransientFileSink::PutBytes(const byte* data, word16 length) {
    std::size_t remaining = length;
    TextModeFile* file = nullptr;  // opened at the call's first flush, for all of them
    while (remaining != 0) {
        const std::size_t n = std::min(remaining, capacity - leftOver);
        const std::size_t taken = Gather(data, n);
        data += taken;
        remaining -= taken;
        // A buffer full of bytes put in, or of their stored form, goes to the file.
        if (leftOver < capacity && taken == n) continue;
        // An empty room of 64 bytes and more always takes a byte.
        Check(taken != 0 || storedWaiting != 0, "taken != 0 || storedWaiting != 0", "PARCELON", __LINE__);
        if (!file) {
            file = &Open();
            file->Seek(position);
        }
        file->WriteStoredForm(std::span<const byte>(buffer.data(), storedWaiting));
        leftOver = storedWaiting = 0;
    }
    if (file) Close(*file);
}

void TransientFileSink::EndInput() {
    const std::size_t waiting = storedWaiting;
    // Cleared before the flush, so if it throws, a second EndInput won't write these bytes again.
    leftOver = storedWaiting = 0;
    Flush(position, std::span<const byte>(buffer.data(), waiting), true);
}

void TransientFileSink::OverwriteAt(const byte* data, word16 length, std::int64_t offset) {
    // The waiting bytes and the overwrite through one open, as a piece's end is written.
    TextModeFile& file = Open();
    file.Seek(position);
    file.WriteStoredForm(std::span<const byte>(buffer.data(), storedWaiting));
    leftOver = storedWaiting = 0;
    file.Seek(offset);
    file.Write(std::span<const byte>(data, length));
    Close(file);
}

void TransientFileSink::PutStored(std::span<const byte> stored) {
    TextModeFile& file = Open();
    file.Seek(position);
    file.WriteStoredForm(std::span<const byte>(buffer.data(), storedWaiting));
    leftOver = storedWaiting = 0;
    file.WriteStoredForm(stored);
    Close(file);
}

std::span<byte> TransientFileSink::FreeRoom(std::size_t least) {
    if (buffer.Size() - storedWaiting < least || leftOver >= capacity) {
        const std::size_t waiting = storedWaiting;
        leftOver = storedWaiting = 0;
        Flush(position, std::span<const byte>(buffer.data(), waiting), true);
    }
    return std::span<byte>(buffer.data() + storedWaiting, buffer.Size() - storedWaiting);
}

void TransientFileSink::TakeStored(std::size_t putIn, std::size_t stored) {
    leftOver += putIn;
    storedWaiting += stored;
}

void TransientFileSink::StartWriteBack() {
    TakeMadeFile();
    if (descriptor >= 0) ::sync_file_range(descriptor, 0, 0, SYNC_FILE_RANGE_WRITE);
}

void TransientFileSink::Flush(std::int64_t offset, std::span<const byte> data, bool storedForm) {
    TextModeFile& file = Open();
    file.Seek(offset);
    if (storedForm) file.WriteStoredForm(data);
    else file.Write(data);
    Close(file);
}

// Once the file is known, it is only ever opened again: a missing name is not made anew.
TextModeFile::Mode TransientFileSink::OpenMode() const {
    return identity ? TextModeFile::Mode::Existing : TextModeFile::Mode::CreateKeep;
}

void TransientFileSink::CheckOpened(const TextModeFile& file) {
    const std::optional<FileIdentity> opened = file.Identity();
    if (!opened || (identity && *identity != *opened)) throw WriteErr();
    identity = opened;
}

}  // namespace parcelon
