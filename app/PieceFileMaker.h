// SPDX-License-Identifier: MIT
// PieceFileMaker: the named piece files of a split created, header and all, on threads beside the split.
#pragma once

#include <atomic>
#include <cstddef>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "app/PieceFile.h"
#include "app/TextModeFile.h"
#include "parcelon/share/Workers.h"

namespace parcelon {

// Creates piece files by name and writes their headers (as WritePieceHeader does) while the split
// goes on: a thousand files made in one folder take 10 to 20 ms, during which the kernel lets only
// one thread at a time into the folder, so the split computes its first batches meanwhile. Made(j)
// is the identity of file j once its header is written; a piece's sink waits on it before it first
// writes. A file that cannot be made, or whose header is not where PieceHeaderLayout puts it,
// reports WriteErr; the others are made all the same, so that a run leaves the same files as when
// every header was written before the input was read. The files are made on up to `threads`
// threads that the pool (borrowed) lends; with none to spare, every file is made before the
// constructor returns, as the one core has nothing else to do meanwhile. The names are copied; the
// base names in the fields are borrowed for the maker's life. The destructor waits for the last file.
class PieceFileMaker {
public:
    struct Job {
        std::string name;
        PieceHeaderFields fields;
    };

    PieceFileMaker(std::vector<Job> jobs, WorkerPool* pool, int threads);
    ~PieceFileMaker();
    PieceFileMaker(const PieceFileMaker&) = delete;
    PieceFileMaker& operator=(const PieceFileMaker&) = delete;

    std::shared_future<FileIdentity> Made(std::size_t job) const { return made[job]; }
    // Returns once every job has ended, made or failed.
    void AwaitAll() const;

private:
    // Makes the files of the jobs not yet taken, one job at a time, until none is left.
    void MakeFiles();

    std::vector<Job> jobs;
    std::vector<std::promise<FileIdentity>> promises;
    std::vector<std::shared_future<FileIdentity>> made;
    std::atomic<std::size_t> next{0};
    std::vector<std::unique_ptr<BesideWork>> makers;  // last: they end before the jobs go
};

}  // namespace parcelon
