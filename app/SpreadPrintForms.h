// SPDX-License-Identifier: MIT
// SpreadPrintForms: the print forms whose pages are spread over the pages and files of a run, read
// from all of them at once.
#pragma once

#include <vector>

#include "app/CollectPieces.h"
#include "app/PageSummary.h"

namespace parcelon {

// Reads the pieces of the print forms whose lines were left in the named files (the pages of scans
// and the text files, searched with PrintFormLines::Left), all of them as one text: a print form's
// pages may come in any order, in several files. The pieces are given to the first file that held
// lines of a print form, and are told as read from it; the other files whose only text of interest
// was such lines are then left out, for they hold no piece of their own. Where no piece comes of the
// lines, the files stay as they are, each told to hold no piece; so does a file on which no page of
// a print form was read. Each page of a print form read is added to the summary of the page of a
// scan it was read on.
void ReadSpreadPrintForms(std::vector<NamedFile>& files, std::vector<PageSummary>& summaries);

}  // namespace parcelon
