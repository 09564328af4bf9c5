// SPDX-License-Identifier: MIT
// Collecting the pieces that the named files and folders hold: each file opened once, a piece file
// read in place and any other file searched for pieces, so that one file may hold many.
#pragma once

#include <string>
#include <vector>

#include "app/ScanKind.h"
#include "parcelon/piece/PieceCheck.h"
#include "parcelon/piece/PieceLocator.h"
#include "parcelon/share/Workers.h"

namespace parcelon {

// A file named on the command line, or found in a named folder, and the pieces found in it. A scan
// (a page image or a PDF) is first only marked as one, its pieces not yet looked for; ReadScans
// puts a file of each of its pages in its place, whose pieces are those found in the page's text.
struct NamedFile {
    std::string path;
    LocatedFile located;
    std::string spoolError{};  // standard input that could not be held for reading: why
    ScanKind scan = ScanKind::NotAScan;  // a scan whose pages are still to be read
    std::size_t page = 0;                // the page of a scan this is (1 on), 0 for any other file
    std::string notReadReason{};         // a file that was not read for pieces (a scan this build cannot read): why
};

// How a file is named in messages: its path, and the page for a page of a scan ("scan.pdf page 3").
std::string ShownName(const NamedFile& file);
std::string ShownName(const std::string& path, std::size_t page);

// The files of the named paths, in their order. A named folder gives the regular files directly
// in it in name order, and with recursive those of the folders below it; symbolic links and
// special files in it are passed over, and so is a file in it that holds no piece. A file or folder
// in it that cannot be opened or read is kept, to be reported. STANDARD_INPUT_OPERAND stands for
// standard input, read to its end into a scratch file first and named STANDARD_INPUT_NAME; it may
// be among the paths once.
// A named folder that gives no file because it holds folders and no file, and recursive is not set
// (a Maildir), is listed in foldersOnly instead.
struct NamedFiles {
    std::vector<NamedFile> files;
    std::vector<std::string> foldersOnly;
};
// With a pool (borrowed), many paths are opened and searched on its threads: the files are the same.
NamedFiles LocateNamedFiles(const std::vector<std::string>& paths, bool recursive, WorkerPool* pool = nullptr);

// The checks of every piece the file holds, of their headers only or in full; a file that holds none
// gives one check that says why (NotAPiece when it is skipped, Unreadable when it cannot be read). A file read in place as one piece that fails its full
// check is searched again for pieces, through the same descriptor: it may hold text after its piece,
// more pieces, or lines that text handling has changed.
std::vector<PieceCheck> CheckHeaders(const NamedFile& file);
std::vector<PieceCheck> CheckInFull(NamedFile& file);

}  // namespace parcelon
