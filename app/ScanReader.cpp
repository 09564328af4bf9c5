// SPDX-License-Identifier: MIT
// ScanReader: the pages of the named scans, read on the pool by unparcelon-ocr, in the place of
// their files.
#include "app/ScanReader.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <optional>
#include <string>
#include <sys/stat.h>

#include "app/OcrHelper.h"
#include "parcelon/files/ReadAt.h"

namespace parcelon {
namespace {

// Why a scan is not read: this build has no OCR, or its helper is not where it was installed.
std::string NoOcrReason() {
    if (!OcrHelperBuilt()) return "a page image or PDF, which this build of unparcelon cannot read (built without OCR)";
    return "a page image or PDF, which unparcelon cannot read without " + std::string(OCR_HELPER_NAME) +
           ", its OCR helper, not found where it is installed (install it again)";
}

// A scan that the reader takes for text after all: searched as any other file.
void ReadAsText(NamedFile& file, std::string whyNotAScan) {
    file.scan = ScanKind::NotAScan;
    file.located = LocatePiecesIn(file.located.file, PrintFormLines::Left);
    if (file.located.pieces.empty() && file.located.error.empty() && !file.located.readError)
        file.notReadReason = std::move(whyNotAScan);
}

// The page count the helper wrote, or nothing when it wrote none.
std::optional<std::size_t> PageCount(const SharedFile& output) {
    std::array<char, 16> text{};
    const ReadAtResult read = ReadFullyAt(output.Descriptor(), text.data(), text.size(), 0);
    std::size_t count = 0, digits = 0;
    for (; digits < read.bytes && text[digits] >= '0' && text[digits] <= '9' && digits < 9; ++digits)
        count = count * 10 + static_cast<std::size_t>(text[digits] - '0');  // decimal digits, most significant first
    if (digits == 0 || count == 0) return std::nullopt;
    return count;
}

// A scan being read: its place among the named files, its file and its page count.
struct OpenScan {
    std::size_t fileIndex;
    std::size_t pages;
    std::uint64_t bytesPerPage;
};

// One page to read: its scan, its number there (1 on), and what came of it.
struct PageJob {
    std::size_t scan;  // index in the scans
    std::size_t page;
    NamedFile result;
};

// The page counts of the scans among files, each counted by the helper on the pool; a file the
// helper cannot read as a scan is read as text.
std::vector<OpenScan> CountPages(std::vector<NamedFile>& files, const std::string& helper, WorkerPool* pool) {
    std::vector<std::size_t> scanFiles;
    for (std::size_t i = 0; i < files.size(); ++i)
        if (files[i].scan != ScanKind::NotAScan) scanFiles.push_back(i);
    std::vector<HelperOutput> counted(scanFiles.size());
    ForEachIndex(pool, scanFiles.size(), [&](std::size_t s) {
        counted[s] = RunOcrHelper(helper, *files[scanFiles[s]].located.file, OCR_HELPER_PAGES);
    });
    std::vector<OpenScan> scans;
    for (std::size_t s = 0; s < scanFiles.size(); ++s) {
        NamedFile& file = files[scanFiles[s]];
        const std::optional<std::size_t> pages = counted[s].file ? PageCount(*counted[s].file) : std::nullopt;
        if (!pages) {
            ReadAsText(file, "cannot be read as a scan: " + (counted[s].error.empty() ? "no page" : counted[s].error));
            continue;
        }
        struct stat st{};
        const std::uint64_t size = ::fstat(file.located.file->Descriptor(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
        scans.push_back({scanFiles[s], *pages, std::max<std::uint64_t>(size / *pages, 1)});
    }
    return scans;
}

// What the progress line of the pages is called.
std::string ProgressName(const std::vector<OpenScan>& scans, const std::vector<NamedFile>& files) {
    if (scans.size() == 1) return "OCR of " + files[scans.front().fileIndex].path;
    return "OCR of " + std::to_string(scans.size()) + " scans";
}

// Reads every page of the scans on the pool, the progress line counting the scans' bytes.
std::vector<PageJob> ReadPages(const std::vector<OpenScan>& scans, const std::vector<NamedFile>& files,
                               const std::string& helper, WorkerPool* pool, RunReport& report) {
    std::vector<PageJob> jobs;
    std::uint64_t totalBytes = 0;
    for (std::size_t s = 0; s < scans.size(); ++s)
        for (std::size_t page = 1; page <= scans[s].pages; ++page) {
            jobs.push_back({s, page, {}});
            totalBytes += scans[s].bytesPerPage;
        }
    report.StartProgress(ProgressName(scans, files), totalBytes);
    report.Progress(0);
    std::mutex progressUse;
    std::uint64_t doneBytes = 0;
    ForEachIndex(pool, jobs.size(), [&](std::size_t j) {
        PageJob& job = jobs[j];
        const OpenScan& scan = scans[job.scan];
        const NamedFile& file = files[scan.fileIndex];
        NamedFile& page = job.result;
        page.path = file.path;
        page.page = job.page;
        const HelperOutput text = RunOcrHelper(helper, *file.located.file, OCR_HELPER_PAGE, job.page);
        if (text.file) page.located = FindPieces(text.file, PrintFormLines::Left);
        else page.located.error = text.error;
        const std::scoped_lock lock(progressUse);
        doneBytes += scan.bytesPerPage;
        report.Progress(doneBytes);
    });
    report.ProgressEnd();
    return jobs;
}

// A piece printed over several pages goes on from one page to the next, in a scan or into the next
// scan named; it is told as read on the page it begins on, and a page that holds nothing else of
// interest is then left out, as it holds no piece of its own.
void JoinPiecesOverPages(std::vector<PageJob>& jobs) {
    std::vector<LocatedFile*> pages;
    for (PageJob& job : jobs) pages.push_back(&job.result.located);
    JoinPiecesAcrossPages(pages);
    std::erase_if(jobs, [](const PageJob& job) {
        const LocatedFile& page = job.result.located;
        return page.continuesPiece && page.pieces.empty() && !page.printFormLinesLeft && !page.readError && page.error.empty();
    });
}

// The named files with the pages of each scan in its place.
std::vector<NamedFile> WithPages(std::vector<NamedFile>& files, const std::vector<OpenScan>& scans, std::vector<PageJob>& jobs) {
    std::vector<NamedFile> withPages;
    std::size_t nextJob = 0, nextScan = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (nextScan < scans.size() && scans[nextScan].fileIndex == i) {
            for (; nextJob < jobs.size() && jobs[nextJob].scan == nextScan; ++nextJob)
                withPages.push_back(std::move(jobs[nextJob].result));
            ++nextScan;
            continue;
        }
        withPages.push_back(std::move(files[i]));
    }
    return withPages;
}

}  // namespace

bool CanReadScans() { return OcrHelperPath().has_value(); }

void ReadScans(std::vector<NamedFile>& files, WorkerPool* pool, RunReport& report) {
    if (std::ranges::none_of(files, [](const NamedFile& file) { return file.scan != ScanKind::NotAScan; })) return;
    const std::optional<std::string> helper = OcrHelperPath();
    if (!helper) {
        for (NamedFile& file : files)
            if (file.scan != ScanKind::NotAScan) ReadAsText(file, NoOcrReason());
        return;
    }
    const std::vector<OpenScan> scans = CountPages(files, *helper, pool);
    if (scans.empty()) return;
    std::vector<PageJob> jobs = ReadPages(scans, files, *helper, pool, report);
    JoinPiecesOverPages(jobs);
    files = WithPages(files, scans, jobs);
}

}  // namespace parcelon
