// SPDX-License-Identifier: MIT
// PageSummary: the pieces of each page of a scan, counted and told.
#include "app/PageSummary.h"

#include <algorithm>

#include "parcelon/piece/PieceCheck.h"

namespace parcelon {
namespace {

// The pieces written as parcelon writes them on one page, their headers read.
std::vector<PagePiece> OwnPieces(const NamedFile& file) {
    std::vector<PagePiece> pieces;
    for (const PieceText& text : file.located.pieces) {
        PieceCheck located;
        located.path = located.file = file.path;
        located.text = text;
        const PieceCheck check = CheckPiece(std::move(located));
        if (!check.headerRead) continue;  // its rejection says what it is
        // The form page fields keep their 0 and `used` its true, so PieceWords names no form page
        // for a piece found this way and takes it as usable.
        PagePiece piece;
        piece.number = check.header.pieceNo;
        piece.fileName = check.header.fileName;
        piece.fileDigest = check.header.fileDigest;
        piece.needed = check.header.needed;
        piece.total = check.header.total;
        piece.linesErased = check.badLines;
        pieces.push_back(std::move(piece));
    }
    return pieces;
}

std::string LinesErased(std::uint64_t n) {
    if (n == 0) return "no line erased";
    return std::to_string(n) + (n == 1 ? " line erased" : " lines erased");
}

// Each clause after the name brings its own leading comma, so an optional one can drop out
// cleanly: piece 2 of a.txt on form page 1 of 3 with one bad line gives "piece 2 of a.txt, its
// page 1 of 3, 1 line erased".
std::string PieceWords(const PagePiece& piece) {
    std::string words = "piece " + std::to_string(piece.number) + " of " +
                        (piece.fileName.empty() ? "a file whose name was not read" : piece.fileName);
    if (piece.formPages != 0) words += ", its page " + std::to_string(piece.formPage) + " of " + std::to_string(piece.formPages);
    words += ", " + LinesErased(piece.linesErased);
    if (!piece.used) words += ", too little of the piece read to use it";
    return words;
}

}  // namespace

// An empty name matches any header's name, since a print form's name line may not have been read;
// the digest and both counts must then still agree.
bool PagePiece::OfFile(const PieceHeader& header) const {
    return (fileName.empty() || fileName == header.fileName) && fileDigest == header.fileDigest && needed == header.needed &&
           total == header.total;
}

std::vector<PageSummary> SummarisePages(const std::vector<NamedFile>& files, WorkerPool* pool) {
    // These pointers reach into `files`, which must stay unchanged until the loop below has ended.
    std::vector<const NamedFile*> pages;
    for (const NamedFile& file : files)
        if (file.page != 0) pages.push_back(&file);
    // Sized before the workers start, so that each writes only its own element: no lock is needed
    // and the pages keep their order in `files`.
    std::vector<PageSummary> summaries(pages.size());
    // Each page's pieces are their own texts, read at offsets of their own.
    ForEachIndex(pool, pages.size(), [&](std::size_t i) {
        summaries[i] = {pages[i]->path, pages[i]->page, OwnPieces(*pages[i])};
    });
    return summaries;
}

void AddPrintPage(std::vector<PageSummary>& summaries, const NamedFile& file, const PrintPageRead& read) {
    if (file.page == 0) return;  // a text file is no page of a scan
    // Path and page are compared together, because the pages of one scan share its path.
    auto summary = std::ranges::find_if(summaries, [&](const PageSummary& s) { return s.path == file.path && s.page == file.page; });
    // Growing the vector may move its elements, so the iterator is taken anew from insert. A page
    // added here stands last, whatever its number.
    if (summary == summaries.end()) summary = summaries.insert(summaries.end(), {file.path, file.page, {}});
    PagePiece piece;
    piece.number = read.key.pieceNo;
    piece.fileName = read.fileName;
    piece.fileDigest = read.key.fileDigest;
    piece.needed = read.key.needed;
    piece.total = read.key.total;
    piece.linesErased = read.linesErased;
    piece.formPage = read.key.page;
    piece.formPages = read.key.pages;
    piece.used = read.pieceRead;
    summary->pieces.push_back(std::move(piece));
}

std::string PageLine(const PageSummary& summary) {
    std::string line = ShownName(summary.path, summary.page) + ": ";
    // The separator goes before every piece but the first; without pieces the line ends after the
    // colon and blank.
    for (std::size_t k = 0; k < summary.pieces.size(); ++k) line += (k == 0 ? "" : "; ") + PieceWords(summary.pieces[k]);
    return line;
}

}  // namespace parcelon
