// SPDX-License-Identifier: MIT
// TransientFileSink: the sink at the end of every piece chain, which keeps no file open between
// writes, or writes through one descriptor held for the whole run.
#pragma once

#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "app/TextModeFile.h"
#include "parcelon/kernels/KernelChoice.h"
#include "parcelon/stream/Filter.h"

namespace parcelon {

// Stores the bytes put into it in the named file from a remembered stored-byte offset on. Output is
// gathered in a buffer; only a full buffer, EndInput or OverwriteAt opens the file (text mode,
// created when missing, never truncated), writes at `position`, notes the new position and closes
// it again, so hundreds of sinks can be fed while at most one file is open; a sink that writes
// through a descriptor checks the file at its first flush and then only writes. The buffer counts the
// bytes put in, but holds them already in their stored form (each line feed as CR LF), taken while
// they are fresh in the cache, so a flush hands them to the file unchanged. The sink owns the copy
// of the file name, its buffer and the file it has open; a descriptor stays borrowed. A failed
// open, seek or write throws WriteErr.
// Since the file is opened by name again and again, every open must find the same file as the
// first (or the one RequireFile names): a symbolic link is never followed, and a name that has come
// to refer to another file is a write error, with nothing written into that file.
class TransientFileSink : public Sink {
public:
    static constexpr std::size_t BUFFER_SIZE = 256;

    // Touches no file. bufferSize lets a run trade memory for fewer flushes; the bytes stored are
    // the same for every size and kernel. The buffer takes StoredRoom(bufferSize) bytes: a buffer
    // fills with bufferSize bytes put in, or earlier with text of many line feeds.
    TransientFileSink(const char* fileName, std::int64_t initialPosition, std::size_t bufferSize = BUFFER_SIZE,
                      KernelChoice kernel = DefaultKernel());
    // The same for a file that is held open and must never be reopened by name: each flush writes
    // through the borrowed descriptor, which must outlive the sink.
    TransientFileSink(int descriptor, std::int64_t initialPosition, std::size_t bufferSize = BUFFER_SIZE,
                      KernelChoice kernel = DefaultKernel());

    void PutByte(byte b) override { PutBytes(&b, 1); }
    void PutBytes(const byte* data, word16 length) override;
    // Writes every waiting byte; opens (and creates) the file even when nothing is waiting.
    void EndInput() override;

    // Writes every waiting byte, then stores length bytes at the absolute stored-byte offset, both
    // through one open of the file.
    void OverwriteAt(const byte* data, word16 length, std::int64_t offset);
    // Writes every waiting byte, then bytes of any length that are already in their stored form,
    // through one open of the file, as a chain that makes its stored text itself hands them over.
    void PutStored(std::span<const byte> stored);
    // The buffer's free room, for a chain that makes stored text in place: FreeRoom writes what
    // waits first when fewer than `least` bytes are free (or the bytes put in fill the buffer), and
    // TakeStored then takes the first `stored` bytes of the room as the stored form of `putIn` bytes put
    // in. An empty buffer has room for 64 bytes at least.
    std::span<byte> FreeRoom(std::size_t least);
    void TakeStored(std::size_t putIn, std::size_t stored);

    // Every open from now on must find this file, as a writer that created it reported it.
    void RequireFile(const FileIdentity& file) { identity = file; }
    // The file is being made elsewhere and is written through the descriptor that `made` gives
    // (borrowed, as with the descriptor constructor): the first write waits for it; a failure to
    // make the file is thrown there.
    void WriteThroughOnceMade(std::shared_future<int> made) { pending = std::move(made); }
    // Starts writing what has been written so far to the disk, without waiting for it; a sink
    // that writes through a descriptor only. A later fdatasync of the file then has little left
    // to wait for. Failures show at that flush.
    void StartWriteBack();

    std::int64_t Position() const { return position; }
    std::size_t LeftOver() const { return leftOver; }

private:
    // The stored form's room for a buffer of `capacity` bytes put in.
    static std::size_t StoredRoom(std::size_t capacity);
    // Takes up to length bytes into the buffer in their stored form, as many as its room holds;
    // returns how many.
    std::size_t Gather(const byte* data, std::size_t length);
    // Opens the file, writes data at offset (storedForm: as it is, else with line feeds translated)
    // and notes the new position.
    void Flush(std::int64_t offset, std::span<const byte> data, bool storedForm);
    // Throws WriteErr unless the file opened is the sink's file; the first open decides which that is.
    void CheckOpened(const TextModeFile& file);
    TextModeFile::Mode OpenMode() const;
    // Waits for the file made elsewhere, when there is one, and writes through it from now on.
    void TakeMadeFile();
    // The file for a flush, once it is made: the name opened anew, or the descriptor's file, kept.
    TextModeFile& Open();
    // Notes the position after a flush and closes a named file; throws WriteErr when it failed.
    void Close(const TextModeFile& file);

    std::string fileName;
    int descriptor = -1;  // borrowed; when set, fileName is not used
    std::size_t capacity;  // the bytes put in that fill the buffer
    KernelChoice kernel;
    SecBlock<byte> buffer;  // the stored form of what waits
    std::size_t leftOver = 0;      // bytes put in and waiting
    std::size_t storedWaiting = 0;  // their stored form's length
    std::int64_t position;
    std::optional<FileIdentity> identity;  // the file every open must find, once known
    std::shared_future<int> pending;  // valid until the file made elsewhere is known
    std::unique_ptr<TextModeFile> open;  // during a flush; kept from one flush to the next with a descriptor
};

}  // namespace parcelon
