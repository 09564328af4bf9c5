// SPDX-License-Identifier: MIT
// PieceFileMaker: unnamed piece files and their headers, made in job order on threads the pool
// lends, and named at the end.
#include "app/PieceFileMaker.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <utility>

#include "parcelon/files/FileErrors.h"

namespace parcelon {
namespace {

// New pieces are readable by all the umask lets read them, as files a program creates.
constexpr mode_t PIECE_MODE = 0666;

// A piece replaces what has its name only where writing into that file would have been allowed:
// never a folder, nor a file the user may not write (a symbolic link is replaced, whatever it
// points to).
bool MayReplace(const OutputFolder& folder, const std::string& name) {
    struct stat st{};
    if (::fstatat(folder.Descriptor(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
    if (S_ISLNK(st.st_mode)) return true;
    return !S_ISDIR(st.st_mode) && ::faccessat(folder.Descriptor(), name.c_str(), W_OK, AT_EACCESS) == 0;
}

}  // namespace

PieceFileMaker::PieceFileMaker(std::vector<Job> jobs, WorkerPool* pool, int threads)
    : jobs(std::move(jobs)), files(this->jobs.size()), promises(this->jobs.size()) {
    made.reserve(promises.size());
    for (std::promise<int>& promise : promises) made.push_back(promise.get_future().share());
    for (int t = 0; t < threads && static_cast<std::size_t>(t) < this->jobs.size(); ++t) {
        // Making the files beside the first batches beats making them first, even on the last thread.
        auto maker = std::make_unique<BesideWork>(pool, [this] { MakeFiles(); }, BesideWork::Take::TheLast);
        if (!maker->Started()) break;
        makers.push_back(std::move(maker));
    }
    if (makers.empty()) MakeFiles();
}

PieceFileMaker::~PieceFileMaker() = default;  // the makers end once every job is taken, before the files go

void PieceFileMaker::AwaitAll() const {
    for (const std::shared_future<int>& file : made) file.wait();
}

void PieceFileMaker::MakeFiles() {
    for (std::size_t j = next.fetch_add(1); j < jobs.size(); j = next.fetch_add(1)) {
        std::promise<int>& promise = promises[j];
        try {
            std::optional<NewFile> file = NewFile::Create(*jobs[j].folder, PIECE_MODE);
            if (!file) throw WriteErr();
            const PieceHeaderOffsets offsets = WritePieceHeader(file->Descriptor(), jobs[j].fields);
            const PieceHeaderOffsets layout = PieceHeaderLayout(jobs[j].fields);
            if (!offsets.file || offsets.checksumsOffset != layout.checksumsOffset || offsets.dataStart != layout.dataStart)
                throw WriteErr();
            const int descriptor = file->Descriptor();
            files[j].emplace(std::move(*file));
            promise.set_value(descriptor);
        } catch (...) {
            promise.set_exception(std::current_exception());
        }
    }
}

void PieceFileMaker::NameAll() {
    AwaitAll();
    for (std::size_t j = 0; j < jobs.size(); ++j) {
        made[j].get();  // rethrows the failure to make it
        if (!MayReplace(*jobs[j].folder, jobs[j].name)) throw WriteErr();
    }
    // Each piece's write-back was started on its thread as it was completed: the flushes mostly
    // wait for what is under way, and one that fails names nothing.
    for (const std::optional<NewFile>& file : files)
        if (!file->SyncData()) throw WriteErr();
    for (std::size_t j = 0; j < jobs.size(); ++j)
        if (!files[j]->Name(jobs[j].name, true)) throw WriteErr();
    const OutputFolder* synced = nullptr;
    for (const Job& job : jobs) {
        if (job.folder == synced) continue;
        if (!job.folder->Sync()) throw WriteErr();
        synced = job.folder;
    }
}

}  // namespace parcelon
