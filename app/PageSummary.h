// SPDX-License-Identifier: MIT
// PageSummary: what each page read from a scan gave, the pieces on it and the lines of them lost,
// for the line that sums the page up and for its part of the --json report.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "app/CollectPieces.h"
#include "parcelon/piece/PieceHeader.h"
#include "parcelon/piece/PrintFormReader.h"
#include "parcelon/share/Workers.h"

namespace parcelon {

// One piece, or one page of a print form of a piece, that a page of a scan held.
struct PagePiece {
    int number = 0;
    std::string fileName;  // FILENAME; empty for a print form whose name line was read on no page
    std::array<byte, 4> fileDigest{};
    int needed = 0;
    int total = 0;
    std::uint64_t linesErased = 0;  // its lines on the page that could not be read
    int formPage = 0;               // a print form's page: which of its piece's pages it is (1 on); 0 otherwise
    int formPages = 0;
    bool used = true;  // false for a print form's piece of which too little was read to give it

    // Whether it is a piece of the file these pieces' headers describe.
    bool OfFile(const PieceHeader& header) const;
};

// A page of a scan and the pieces read on it, in the order found; a page that held none is not
// summed up (it is reported as skipped).
struct PageSummary {
    std::string path;
    std::size_t page = 0;
    std::vector<PagePiece> pieces;
};

// The summaries of the pages among files (a page of a scan has its page set), in their order, with
// the pieces each holds as parcelon writes them, which are checked on the pool's threads (borrowed)
// to count their lost lines. Made before ReadSpreadPrintForms gives the pages' print forms to one of
// them, which then adds each page of a print form to the summary of the page it was read on.
std::vector<PageSummary> SummarisePages(const std::vector<NamedFile>& files, WorkerPool* pool);

// Adds the print form page read on the page file to its summary.
void AddPrintPage(std::vector<PageSummary>& summaries, const NamedFile& file, const PrintPageRead& read);

// The line that sums up a page that held pieces, e.g. "scan.pdf page 3: piece 7 of report.txt, 2 lines erased".
std::string PageLine(const PageSummary& summary);

}  // namespace parcelon
