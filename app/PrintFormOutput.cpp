// SPDX-License-Identifier: MIT
// The PDF of --print: from each verified file its pieces, their print forms, and the named PDF.
#include "app/PrintFormOutput.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "app/OutputNames.h"
#include "app/RunReport.h"
#include "parcelon/piece/PieceWriter.h"

namespace parcelon {
namespace {

// The whole of an open file, read from its start. Nothing when it cannot be read.
std::optional<std::vector<byte>> ReadAll(int fd) {
    std::vector<byte> bytes;
    byte buffer[1 << 16];
    for (off_t offset = 0;;) {
        // An explicit offset reads from the start wherever the rebuild left the descriptor's own
        // offset, and leaves that as it was.
        const ssize_t got = ::pread(fd, buffer, sizeof buffer, offset);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        // Zero bytes is the end of the file, so an empty file gives an empty vector, which callers
        // can tell from a failed read.
        if (got == 0) return bytes;
        bytes.insert(bytes.end(), buffer, buffer + got);
        offset += got;
    }
}

}  // namespace

// The parameter file has been moved from by the time pdf is made, hence this->file. The member
// order matters: file is declared before pdf, so it exists when Start takes its descriptor and is
// still open when pdf is destroyed.
PrintFormOutput::PrintFormOutput(std::filesystem::path target, bool force, OutputFolder folder, NewFile file)
    : target(std::move(target)), force(force), folder(std::move(folder)), file(std::move(file)),
      pdf(PrintFormPdf::Start(this->file.Descriptor())) {}

std::unique_ptr<PrintFormOutput> PrintFormOutput::Open(const std::filesystem::path& target, bool force, std::string& error) {
    if (!CanWritePdf()) {
        error = "cannot write " + target.string() + ": this build of unparcelon cannot write PDF (it was built without cairo)";
        return nullptr;
    }
    std::optional<OutputFolder> folder = OutputFolder::Open(FolderOf(target));
    if (!folder) {
        error = "cannot write " + target.string() + ": " + std::strerror(errno);
        return nullptr;
    }
    // Refuses a taken name before the work of a run; Finish passes force on again, since the name
    // can be taken in the meantime.
    if (!force && folder->Holds(target.filename().string())) {
        error = target.string() + " exists; -f replaces it";
        return nullptr;
    }
    std::optional<NewFile> file = NewFile::Create(*folder, 0666);
    if (!file) {
        error = "cannot write " + target.string() + ": " + std::strerror(errno);
        return nullptr;
    }
    return std::unique_ptr<PrintFormOutput>(new PrintFormOutput(target, force, std::move(*folder), std::move(*file)));
}

// Holds the whole file and the texts of its pieces in memory, and lays out and draws one piece at
// a time. Pages drawn before a failure stay in the document.
bool PrintFormOutput::AddFile(const PieceHeader& header, int rebuilt, RunReport& report, std::string& error) {
    const std::optional<std::vector<byte>> bytes = ReadAll(rebuilt);
    if (!bytes) {
        error = "cannot read the rebuilt " + header.fileName + " again to print it: " + std::strerror(errno);
        return false;
    }
    // The document is shared by the files of a run: with 3 pages before and 8 after, this file is
    // reported with 5.
    const std::size_t before = pdf->Pages();
    for (const std::string& piece : PieceTexts(*bytes, {header.fileName, header.needed, header.total})) {
        const std::optional<std::vector<PrintPage>> pages = LayOutPrintForm(piece);
        if (!pages) {
            error = "cannot print the pieces of " + header.fileName;
            return false;
        }
        for (const PrintPage& page : *pages) pdf->AddPage(page);
    }
    report.Printed(target.string(), header.fileName, header.total, pdf->Pages() - before);
    return true;
}

bool PrintFormOutput::Finish(std::string& error) {
    if (!pdf->Finish()) {
        error = "error writing " + target.string();
        return false;
    }
    // The order keeps a crash from leaving the name on incomplete data: contents to disk, then the
    // name, then the folder that records it. The first step to fail stops the rest and leaves its
    // errno for the message; when that is the folder's fsync, the file already has its name.
    if (!file.SyncData() || !file.Name(target.filename().string(), force) || ::fsync(folder.Descriptor()) != 0) {
        error = errno == EEXIST ? target.string() + " exists; -f replaces it"
                                : "cannot write " + target.string() + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace parcelon
