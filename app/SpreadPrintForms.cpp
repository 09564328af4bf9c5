// SPDX-License-Identifier: MIT
// The print forms of a run read from all the files that hold their lines.
#include "app/SpreadPrintForms.h"

#include <iterator>
#include <memory>
#include <vector>

namespace parcelon {
namespace {

bool HoldsOnlyLines(const NamedFile& file) {
    const LocatedFile& located = file.located;
    return located.printFormLinesLeft && located.pieces.empty() && located.problem == FileProblem::None &&
           !located.readError && located.error.empty() && file.spoolError.empty();
}

}  // namespace

void ReadSpreadPrintForms(std::vector<NamedFile>& files, std::vector<PageSummary>& summaries) {
    std::vector<std::shared_ptr<const SharedFile>> texts;
    std::vector<std::size_t> fileOfText;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!files[i].located.printFormLinesLeft || !files[i].located.file) continue;
        texts.push_back(files[i].located.file);
        fileOfText.push_back(i);
    }
    if (texts.empty()) return;
    LocatedFile read = FindPrintFormsAcross(texts);
    std::vector<bool> pageRead(files.size(), false);
    for (const PrintPageRead& page : read.printPagesRead) {
        AddPrintPage(summaries, files[fileOfText[page.text]], page);
        pageRead[fileOfText[page.text]] = true;
    }
    const std::size_t first = fileOfText.front();
    if (read.pieces.empty() && read.error.empty() && !read.readError) return;
    LocatedFile& into = files[first].located;
    if (into.pieces.empty() && into.error.empty()) into.error = read.error;
    into.readError = into.readError || read.readError;
    into.piecesLeftOut = into.piecesLeftOut || read.piecesLeftOut;
    into.textOutsidePieces = true;
    // Copies are counted per piece; the pieces already found keep theirs.
    into.copiesOfPiece.resize(into.pieces.size(), 0);
    std::ranges::move(read.pieces, std::back_inserter(into.pieces));
    std::ranges::move(read.copiesOfPiece, std::back_inserter(into.copiesOfPiece));
    if (read.pieces.empty()) return;
    std::vector<NamedFile> kept;
    kept.reserve(files.size());
    for (std::size_t i = 0; i < files.size(); ++i)
        if (i == first || !pageRead[i] || !HoldsOnlyLines(files[i])) kept.push_back(std::move(files[i]));
    files = std::move(kept);
}

}  // namespace parcelon
