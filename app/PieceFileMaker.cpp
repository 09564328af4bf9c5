// SPDX-License-Identifier: MIT
// PieceFileMaker: piece files and their headers, made in job order on the maker's threads.
#include "app/PieceFileMaker.h"

#include <exception>
#include <utility>

#include "parcelon/files/FileErrors.h"

namespace parcelon {

PieceFileMaker::PieceFileMaker(std::vector<Job> jobs, int threads) : jobs(std::move(jobs)), promises(this->jobs.size()) {
    made.reserve(promises.size());
    for (std::promise<FileIdentity>& promise : promises) made.push_back(promise.get_future().share());
    if (threads <= 0) {
        MakeFiles();
        return;
    }
    for (int t = 0; t < threads; ++t) this->threads.emplace_back([this] { MakeFiles(); });
}

PieceFileMaker::~PieceFileMaker() = default;  // the threads join once every job is taken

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
