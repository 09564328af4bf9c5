// SPDX-License-Identifier: MIT
// PieceFileMaker: the piece files of a split created unnamed, header and all, on threads beside the
// split, and named together once every piece is complete.
#pragma once

#include <atomic>
#include <cstddef>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/PieceFile.h"
#include "parcelon/files/OutputFolder.h"
#include "parcelon/share/Workers.h"

namespace parcelon {

// Creates piece files without a name (NewFile: O_TMPFILE, or a hidden name where that is refused)
// and writes their headers (as WritePieceHeader does) while the split goes on: a thousand files made
// in one folder take 10 to 20 ms, during which the kernel lets only one thread at a time into the
// folder, so the split computes its first batches meanwhile. Made(j) is the descriptor of file j
// once its header is written; a piece's sink waits on it before it first writes, and writes through
// it. A file that cannot be made, or whose header is not where PieceHeaderLayout puts it, reports
// WriteErr. No file has its name until NameAll, so a run that fails or is stopped before it leaves
// every earlier file of those names as it was. The files are made on up to `threads` threads that
// the pool (borrowed) lends; with none to spare, every file is made before the constructor returns,
// as the one core has nothing else to do meanwhile. Owns the new files and the copies of the names;
// the folders and the base names in the fields are borrowed for the maker's life. The destructor
// waits for the last file, and every file not named goes with it.
class PieceFileMaker {
public:
    struct Job {
        const OutputFolder* folder;
        std::string name;  // in the folder
        PieceHeaderFields fields;
    };

    PieceFileMaker(std::vector<Job> jobs, WorkerPool* pool, int threads);
    ~PieceFileMaker();
    PieceFileMaker(const PieceFileMaker&) = delete;
    PieceFileMaker& operator=(const PieceFileMaker&) = delete;

    // The descriptor stays the maker's, open until the maker goes.
    std::shared_future<int> Made(std::size_t job) const { return made[job]; }
    // Returns once every job has ended, made or failed.
    void AwaitAll() const;
    // Flushes every file's data to the disk (fdatasync), then gives every file its name, in job
    // order, each replacing atomically what had the name (a link there is replaced, never
    // followed), and makes the names durable with one flush of each folder. A name held by a
    // folder, or by a file the user may not write, and a failed flush fail the whole step before
    // any name is placed; any failure throws WriteErr.
    void NameAll();

private:
    // Makes the files of the jobs not yet taken, one job at a time, until none is left.
    void MakeFiles();

    std::vector<Job> jobs;
    std::vector<std::optional<NewFile>> files;  // each set by the thread that made it, before its promise
    std::vector<std::promise<int>> promises;
    std::vector<std::shared_future<int>> made;
    std::atomic<std::size_t> next{0};
    std::vector<std::unique_ptr<BesideWork>> makers;  // last: they end before the jobs go
};

}  // namespace parcelon
