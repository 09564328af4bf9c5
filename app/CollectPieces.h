// SPDX-License-Identifier: MIT
// Collecting the pieces that the named files hold: each file opened once, a piece file read in place
// and any other file searched for pieces, so that one file may hold many.
#pragma once

#include <string>
#include <vector>

#include "parcelon/piece/PieceCheck.h"
#include "parcelon/piece/PieceLocator.h"

namespace parcelon {

// A file named on the command line and the pieces found in it.
struct NamedFile {
    std::string path;
    LocatedFile located;
};

std::vector<NamedFile> LocateNamedFiles(const std::vector<std::string>& paths);

// The checks of every piece the file holds, of their headers only or in full; a file that holds none
// gives one check that says why (NotAPiece when it is skipped, Unreadable when it cannot be read). A file read in place as one piece that fails its full
// check is searched again for pieces, through the same descriptor: it may hold text after its piece,
// more pieces, or lines that text handling has changed.
std::vector<PieceCheck> CheckHeaders(const NamedFile& file);
std::vector<PieceCheck> CheckInFull(NamedFile& file);

}  // namespace parcelon
