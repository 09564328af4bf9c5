// SPDX-License-Identifier: MIT
// PieceFileMaker: piece files and their headers, made in job order on threads the pool lends.
#include "app/PieceFileMaker.h"

#include <exception>
#include <utility>

#include "parcelon/files/FileErrors.h"

namespace parcelon {

PieceFileMaker::PieceFileMaker(std::vector<Job> jobs, WorkerPool* pool, int threads)
    : jobs(std::move(jobs)), promises(this->jobs.size()) {
    made.reserve(promises.size());
    for (std::promise<FileIdentity>& promise : promises) made.push_back(promise.get_future().share());
    for (int t = 0; t < threads && static_cast<std::size_t>(t) < this->jobs.size(); ++t) {
        // Making the files beside the first batches beats making them first, even on the last thread.
        auto maker = std::make_unique<BesideWork>(pool, [this] { MakeFiles(); }, BesideWork::Take::TheLast);
        if (!maker->Started()) break;
        makers.push_back(std::move(maker));
    }
    if (makers.empty()) MakeFiles();
}

PieceFileMaker::~PieceFileMaker() = default;  // the makers end once every job is taken

void PieceFileMaker::AwaitAll() const {
    for (const std::shared_future<FileIdentity>& file : made) file.wait();
}

void PieceFileMaker::MakeFiles() {
    for (std::size_t j = next.fetch_add(1); j < jobs.size(); j = next.fetch_add(1)) {
        std::promise<FileIdentity>& promise = promises[j];
        try {
            const PieceHeaderOffsets offsets = WritePieceHeader(jobs[j].name.c_str(), jobs[j].fields);
            const PieceHeaderOffsets layout = PieceHeaderLayout(jobs[j].fields);
            if (!offsets.file || offsets.checksumsOffset != layout.checksumsOffset || offsets.dataStart != layout.dataStart)
                throw WriteErr();
            promise.set_value(*offsets.file);
        } catch (...) {
            promise.set_exception(std::current_exception());
        }
    }
}

}  // namespace parcelon
