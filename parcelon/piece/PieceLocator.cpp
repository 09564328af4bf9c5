// SPDX-License-Identifier: MIT
// Locating the pieces of a named file.
#include "parcelon/piece/PieceLocator.h"

#include "parcelon/files/ReadAt.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "parcelon/piece/PieceFormat.h"
#include "parcelon/piece/MailParts.h"
#include "parcelon/piece/PieceFinder.h"

namespace parcelon {
namespace {

constexpr std::size_t READ_SIZE = 1 << 16;

// Reads up to size bytes at offset, through interruptions; -1 on a read error.
ssize_t ReadAt(const SharedFile& file, char* into, std::size_t size, std::uint64_t offset) {
    for (;;) {
        const ssize_t n = ::pread(file.Descriptor(), into, size, static_cast<off_t>(offset));
        if (n >= 0 || errno != EINTR) return n;
    }
}

bool BeginsWithStartLine(const SharedFile& file, bool& readError) {
    char first[PIECE_START_LINE.size() + 2];
    const ReadAtResult read = ReadFullyAt(file.Descriptor(), first, sizeof first, 0);
    if (read.failed) readError = true;
    const std::string_view start(first, read.bytes);
    return start.starts_with(PIECE_START_LINE) &&
           (start.substr(PIECE_START_LINE.size()).starts_with(CRLF) || start.substr(PIECE_START_LINE.size()).starts_with("\n"));
}

// Reads the whole file into push(bytes), or up to where push returns false; false on a read error.
template <typename Push>
bool ReadWhole(const SharedFile& file, Push push) {
    std::string buffer(READ_SIZE, '\0');
    for (std::uint64_t at = 0;;) {
        const ssize_t n = ReadAt(file, buffer.data(), buffer.size(), at);
        if (n < 0) return false;
        if (n == 0) return true;
        if (!push(std::string_view(buffer.data(), static_cast<std::size_t>(n)))) return true;
        at += static_cast<std::uint64_t>(n);
    }
}

// Searches the file for pieces into store: the parts of a saved mail or mbox each on their own,
// any other file as one text.
void Search(const SharedFile& file, bool asMail, PieceStore& store, LocatedFile& located) {
    PieceFinder finder(store);
    if (asMail) {
        PartsToFinder parts(finder);
        MailReader mail(parts);
        located.readError = !ReadWhole(file, [&](std::string_view bytes) {
            mail.Put(bytes);
            return !finder.PiecesLeftOut();
        });
        mail.End();
    } else {
        located.readError = !ReadWhole(file, [&](std::string_view bytes) {
            finder.Put(bytes);
            return !finder.PiecesLeftOut();
        });
    }
    finder.EndText();
    located.textOutsidePieces = asMail || finder.TextOutsidePieces();
    located.piecesLeftOut = finder.PiecesLeftOut();
    if (store.Failed()) {
        located.error = "cannot keep the pieces found in it in a temporary file";
        return;
    }
    for (const PieceFinder::Found& piece : finder.Pieces()) {
        located.pieces.push_back(store.Text(piece.offset, piece.length));
        located.copiesOfPiece.push_back(piece.copies);
    }
}

bool StartsLikeMail(const SharedFile& file) {
    std::string start(4096, '\0');
    const ssize_t n = ReadAt(file, start.data(), start.size(), 0);
    return n > 0 && LooksLikeMail(std::string_view(start.data(), static_cast<std::size_t>(n)));
}

}  // namespace

LocatedFile NotOpened(int openError) {
    LocatedFile located;
    located.problem = FileProblem::CannotOpen;
    located.openError = openError;
    located.error = std::strerror(openError);
    return located;
}

LocatedFile LocatePieces(const std::string& path) {
    std::shared_ptr<const SharedFile> file = SharedFile::OpenForReading(path);
    if (!file) return NotOpened(errno);
    return LocatePiecesIn(std::move(file));
}

LocatedFile LocatePiecesIn(std::shared_ptr<const SharedFile> file) {
    LocatedFile located;
    located.file = std::move(file);
    struct stat st{};
    if (::fstat(located.file->Descriptor(), &st) != 0 || !S_ISREG(st.st_mode)) {
        located.problem = FileProblem::NotRegularFile;
        located.file.reset();
        return located;
    }
    if (st.st_size == 0) {
        located.problem = FileProblem::EmptyFile;
        return located;
    }
    if (BeginsWithStartLine(*located.file, located.readError)) {
        located.wholeFile = true;
        located.pieces.push_back(PieceText{located.file});
        return located;
    }
    if (located.readError) return located;
    return FindPieces(located.file);
}

LocatedFile FindPieces(std::shared_ptr<const SharedFile> file) {
    LocatedFile located;
    located.file = std::move(file);
    try {
        // A mail in which no piece is found is searched again as plain text, in case its
        // structure was misread.
        const bool mail = StartsLikeMail(*located.file);
        PieceStore store;
        Search(*located.file, mail, store, located);
        if (mail && located.pieces.empty() && located.error.empty()) {
            LocatedFile again;
            again.file = located.file;
            located = std::move(again);
            PieceStore plainStore;
            Search(*located.file, false, plainStore, located);
        }
    } catch (const PieceStore::StoreError& error) {
        located.error = error.message;
    }
    return located;
}

}  // namespace parcelon
