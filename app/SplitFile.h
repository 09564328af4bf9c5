// SPDX-License-Identifier: MIT
// The dispersal run: one input file becomes `total` piece files, any `needed` of which rebuild it.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <string>

namespace parcelon {

class WorkerPool;

// The file being split, open for the whole run: its length, the clash check and the data pass all go
// through this one descriptor, so that they see one file even when its name is moved meanwhile. It
// is opened without blocking, so that a FIFO nobody writes or a device cannot hold the run up; only
// a regular file is then split. It owns the descriptor, and keeps what fstat said of the file when
// it was opened.
class SplitInput {
public:
    explicit SplitInput(const char* fileName);
    ~SplitInput();
    SplitInput(const SplitInput&) = delete;
    SplitInput& operator=(const SplitInput&) = delete;

    bool IsOpen() const { return descriptor >= 0; }
    bool IsRegular() const { return S_ISREG(atOpen.st_mode); }
    int Descriptor() const { return descriptor; }
    const struct stat& AtOpen() const { return atOpen; }
    // The length in bytes of a regular file when it was opened: the split reads no further.
    off_t Length() const { return atOpen.st_size; }
    // Whether the size, the modification time and the change time are still those of the open.
    bool Unchanged() const;

private:
    int descriptor;
    struct stat atOpen{};
};

// Called once during the data pass, after its first step of input and once every piece file is
// made, so that a test can change the input, or look at the pieces, while it is being read.
using MidRun = std::function<void()>;

// Writes the piece files of the open input into the current directory, with progress on standard
// output and one line on standard error for each failure; fileName names the input in messages
// and gives the FILENAME field. The work is spread over the pool's threads (borrowed), or done on
// the calling thread without one. Returns whether every piece was written from an input that did not
// change meanwhile, also after a file error; only an out-of-memory condition leaves by an exception.
bool SplitFile(std::int64_t total, std::int64_t needed, const char* fileName, const SplitInput& input,
               WorkerPool* pool = nullptr, const MidRun& midRun = {});

// What WritePieceSet writes: the pieces of inputFile for the given counts, each piece k into the file
// pieceFile(k) names, or not at all when that name is empty. The pieces do not depend on which
// others are written. A file that was checked or created through a descriptor is used through it
// and never opened again by name: inputDescriptor, when not -1, is read from the start instead of
// inputFile; pieceDescriptor, when set, replaces pieceFile and gives the open file of piece k, or -1
// for a piece not written. Both descriptors are borrowed for the call.
struct PieceSetRequest {
    const char* inputFile;
    std::string baseName;  // the FILENAME field
    int needed;
    int total;
    std::function<std::string(int)> pieceFile;
    bool showProgress;
    int inputDescriptor = -1;  // when not -1, the pass reads this open file and inputFile is not opened
    // When set, piece k is written through the open file it gives (borrowed) instead of by name.
    std::function<int(int)> pieceDescriptor = {};
    WorkerPool* pool = nullptr;  // borrowed: the threads the work is spread over; none, the caller's alone
    std::int64_t inputLength = -1;  // when not -1, the pass reads no more of the input than this
    // When set, asked once every piece is complete: false leaves the pieces by name unnamed.
    std::function<bool()> mayName = {};
};

// One pass over the input and every wanted piece file, complete: FILECRC and the piece checksums
// are computed as the data goes by, and written into the blank fields of every header at the end,
// so the pieces always agree with the bytes that were read. Each piece starts on its way to the
// disk on the thread that completed it. A piece by name is made without a name and gets it,
// replacing what had it, only once all pieces are complete and flushed (fdatasync), and its folder
// is flushed then; a failure or a signal before that leaves every name as it was. Returns false when mayName said no. Throws OpenErr and
// ReadErr for the input and WriteErr for the pieces.
bool WritePieceSet(const PieceSetRequest& request, const MidRun& midRun = {});

}  // namespace parcelon
