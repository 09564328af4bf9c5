// SPDX-License-Identifier: MIT
// The print forms of a run read from all the files that hold their lines.
#include "app/SpreadPrintForms.h"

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
    std::vector<LocatedFile*> located;
    for (NamedFile& file : files) located.push_back(&file.located);
    // Which files hold nothing but lines of print forms is seen before their pieces are added.
    std::vector<bool> onlyLines;
    for (const NamedFile& file : files) onlyLines.push_back(HoldsOnlyLines(file));
    const PrintFormsJoined joined = JoinPrintFormsAcross(located);
    std::vector<bool> pageRead(files.size(), false);
    for (const PrintPageRead& page : joined.pages) {
        AddPrintPage(summaries, files[page.text], page);
        pageRead[page.text] = true;
    }
    if (joined.piecesAdded == 0) return;
    std::vector<NamedFile> kept;
    kept.reserve(files.size());
    for (std::size_t i = 0; i < files.size(); ++i)
        if (i == joined.into || !pageRead[i] || !onlyLines[i]) kept.push_back(std::move(files[i]));
    files = std::move(kept);
}

}  // namespace parcelon
