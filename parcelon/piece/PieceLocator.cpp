// SPDX-License-Identifier: MIT
// Locating the pieces of a named file.
#include "parcelon/piece/PieceLocator.h"

#include "parcelon/files/ReadAt.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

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

// Reads the file into the finder: the parts of a saved mail or mbox each as a text of its own, any
// other file as one text. Sets readError on a read error.
void PutFile(const SharedFile& file, bool asMail, PieceFinder& finder, LocatedFile& located) {
    if (asMail) {
        PartsToFinder parts(finder);
        MailReader mail(parts);
        located.readError = !ReadWhole(file, [&](std::string_view bytes) {
            mail.Put(bytes);
            return !finder.PiecesLeftOut();
        }) || located.readError;
        mail.End();
    } else {
        located.readError = !ReadWhole(file, [&](std::string_view bytes) {
            finder.Put(bytes);
            return !finder.PiecesLeftOut();
        }) || located.readError;
    }
    finder.EndText();
}

// The finder's pieces from the first'th on, as texts in the store.
void TakeFound(const PieceFinder& finder, std::size_t first, PieceStore& store, LocatedFile& located) {
    if (store.Failed()) {
        located.error = "cannot keep the pieces found in it in a temporary file";
        return;
    }
    for (std::size_t k = first; k < finder.Pieces().size(); ++k) {
        const PieceFinder::Found& piece = finder.Pieces()[k];
        located.pieces.push_back(store.Text(piece.offset, piece.length));
        located.copiesOfPiece.push_back(piece.copies);
    }
}

// Searches the file for pieces into store.
void Search(const SharedFile& file, bool asMail, PrintFormLines printForms, PieceStore& store, LocatedFile& located) {
    PieceFinder finder(store);
    if (printForms == PrintFormLines::Left) finder.GatherPrintForms();
    PutFile(file, asMail, finder, located);
    located.textOutsidePieces = asMail || finder.TextOutsidePieces();
    located.piecesLeftOut = finder.PiecesLeftOut();
    located.printFormLinesLeft = finder.HoldsPrintFormLines();
    TakeFound(finder, 0, store, located);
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

LocatedFile LocatePieces(const std::string& path, PrintFormLines printForms) {
    std::shared_ptr<const SharedFile> file = SharedFile::OpenForReading(path);
    if (!file) return NotOpened(errno);
    return LocatePiecesIn(std::move(file), printForms);
}

LocatedFile LocatePiecesIn(std::shared_ptr<const SharedFile> file, PrintFormLines printForms) {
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
    return FindPieces(located.file, printForms);
}

LocatedFile FindPieces(std::shared_ptr<const SharedFile> file, PrintFormLines printForms) {
    LocatedFile located;
    located.file = std::move(file);
    try {
        // A mail in which no piece is found is searched again as plain text, in case its
        // structure was misread.
        const bool mail = StartsLikeMail(*located.file);
        PieceStore store;
        Search(*located.file, mail, printForms, store, located);
        if (mail && located.pieces.empty() && located.error.empty()) {
            LocatedFile again;
            again.file = located.file;
            located = std::move(again);
            PieceStore plainStore;
            Search(*located.file, false, printForms, plainStore, located);
        }
    } catch (const PieceStore::StoreError& error) {
        located.error = error.message;
    }
    return located;
}

namespace {

// The pages read as one text: their pieces handed to the pages their start lines are on, where one
// of them goes on across a page.
void JoinPages(std::span<LocatedFile* const> pages) {
    if (pages.size() < 2) return;
    PieceStore store;
    PieceFinder finder(store);
    finder.GatherPrintForms();  // the pages' own searches left their print forms' lines to be read
    bool readError = false;
    for (std::size_t p = 0; p < pages.size() && !finder.PiecesLeftOut(); ++p) {
        if (p != 0) finder.BreakPage();
        finder.StartText(p);
        readError |= !ReadWhole(*pages[p]->file, [&](std::string_view bytes) {
            finder.Put(bytes);
            return !finder.PiecesLeftOut();
        });
    }
    finder.EndText();
    const std::vector<PieceFinder::Found>& found = finder.Pieces();
    const bool across = std::ranges::any_of(found, [](const PieceFinder::Found& f) { return f.lastText != f.firstText; });
    if (readError || store.Failed() || !across) return;
    for (LocatedFile* page : pages) {
        page->pieces.clear();
        page->copiesOfPiece.clear();
    }
    for (const PieceFinder::Found& piece : found) {
        LocatedFile& page = *pages[piece.firstText];
        page.pieces.push_back(store.Text(piece.offset, piece.length));
        page.copiesOfPiece.push_back(piece.copies);
        for (std::size_t later = piece.firstText + 1; later <= piece.lastText; ++later) pages[later]->continuesPiece = true;
    }
}

}  // namespace

void JoinPiecesAcrossPages(std::span<LocatedFile* const> pages) {
    try {
        std::size_t first = 0;
        for (std::size_t p = 0; p <= pages.size(); ++p) {
            if (p < pages.size() && pages[p]->file) continue;
            JoinPages(pages.subspan(first, p - first));
            first = p + 1;
        }
    } catch (const PieceStore::StoreError&) {
        // The pages keep what their own searches found.
    }
}

LocatedFile FindPrintFormsAcross(std::span<const std::shared_ptr<const SharedFile>> texts) {
    LocatedFile located;
    if (texts.empty()) return located;
    located.file = texts.front();
    try {
        PieceStore store;
        PieceFinder finder(store);
        finder.GatherPrintForms();
        for (std::size_t t = 0; t < texts.size() && !finder.PiecesLeftOut(); ++t) {
            finder.StartText(t);
            PutFile(*texts[t], StartsLikeMail(*texts[t]), finder, located);
        }
        // The pieces found so far are those written as parcelon writes them, read with each text.
        const std::size_t printed = finder.Pieces().size();
        finder.ReadPrintForms();
        located.textOutsidePieces = true;
        located.piecesLeftOut = finder.PiecesLeftOut();
        located.printPagesRead = finder.PrintPagesRead();
        TakeFound(finder, printed, store, located);
    } catch (const PieceStore::StoreError& error) {
        located.error = error.message;
    }
    return located;
}

PrintFormsJoined JoinPrintFormsAcross(std::span<LocatedFile* const> files) {
    PrintFormsJoined joined;
    std::vector<std::shared_ptr<const SharedFile>> texts;
    std::vector<std::size_t> fileOfText;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!files[i]->printFormLinesLeft || !files[i]->file) continue;
        texts.push_back(files[i]->file);
        fileOfText.push_back(i);
    }
    if (texts.empty()) return joined;
    LocatedFile read = FindPrintFormsAcross(texts);
    joined.pages = std::move(read.printPagesRead);
    for (PrintPageRead& page : joined.pages) page.text = fileOfText[page.text];
    if (read.pieces.empty() && read.error.empty() && !read.readError) return joined;
    joined.into = fileOfText.front();
    joined.joined = true;
    joined.piecesAdded = read.pieces.size();
    LocatedFile& into = *files[joined.into];
    if (into.pieces.empty() && into.error.empty()) into.error = read.error;
    into.readError = into.readError || read.readError;
    into.piecesLeftOut = into.piecesLeftOut || read.piecesLeftOut;
    into.textOutsidePieces = true;
    // Copies are counted per piece; the pieces already found keep theirs.
    into.copiesOfPiece.resize(into.pieces.size(), 0);
    into.pieces.insert(into.pieces.end(), std::make_move_iterator(read.pieces.begin()), std::make_move_iterator(read.pieces.end()));
    into.copiesOfPiece.insert(into.copiesOfPiece.end(), read.copiesOfPiece.begin(), read.copiesOfPiece.end());
    return joined;
}

}  // namespace parcelon
