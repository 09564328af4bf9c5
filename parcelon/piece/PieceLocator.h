// SPDX-License-Identifier: MIT
// Finding the pieces that one named file holds: the file as it is when it begins like a piece, else
// every piece found in its text.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "parcelon/piece/PieceText.h"
#include "parcelon/piece/PrintFormReader.h"

namespace parcelon {

// Why a named file gives no piece text at all, before its contents are looked at.
enum class FileProblem {
    None,
    CannotOpen,      // openError tells why
    NotRegularFile,  // a directory, FIFO, device or socket: never read, so it cannot block
    EmptyFile,
};

// The pieces of one file, read through one descriptor, which it shares with the texts of its pieces.
struct LocatedFile {
    FileProblem problem = FileProblem::None;
    int openError = 0;
    std::shared_ptr<const SharedFile> file;  // nothing when the file cannot be opened
    bool readError = false;
    // A file that begins with a start line is one piece as parcelon writes it (its lines may end in
    // LF alone), read in place: wholeFile is then set and pieces holds the file from its start.
    bool wholeFile = false;
    std::vector<PieceText> pieces;
    // The file held text besides its pieces (a document, a mail): it is the user's, never rewritten.
    bool textOutsidePieces = false;
    // The file held more than KeptPieces::MOST pieces; the rest of it was not read.
    bool piecesLeftOut = false;
    // For each of pieces found by a search, the copies of it found after it in the file (the same
    // bytes once rewritten), which were dropped; empty for a file read in place.
    std::vector<std::size_t> copiesOfPiece;
    std::string error;  // why the file could not be opened or scanned
    // Lines of print forms were met in the search and left to be read with other files' (see
    // PrintFormLines::Left and FindPrintFormsAcross).
    bool printFormLinesLeft = false;
    // The pages of print forms that FindPrintFormsAcross read, each with the index of the text it
    // was found in.
    std::vector<PrintPageRead> printPagesRead;
    // A page whose lines go on a piece begun on a page before it (JoinPiecesAcrossPages).
    bool continuesPiece = false;
};

// What a search does with the lines of print forms it meets: reads their pieces at the end of the
// file, or leaves them, for the print forms whose pages are spread over several files to be read
// from all of them at once.
enum class PrintFormLines { Read, Left };

// Opens path once, for reading, without blocking and without becoming a controlling terminal, and
// locates its pieces with LocatePiecesIn.
LocatedFile LocatePieces(const std::string& path, PrintFormLines printForms = PrintFormLines::Read);

// Looks at the first line of a file opened for reading; anything but a non-empty regular file is
// refused unread. A file that begins with a start line is one piece read in place; any other is
// searched with FindPieces.
LocatedFile LocatePiecesIn(std::shared_ptr<const SharedFile> file, PrintFormLines printForms = PrintFormLines::Read);

// The located file of a file that could not be opened, for the errno that said why.
LocatedFile NotOpened(int openError);

// Reads the whole file and finds every piece in it, wherever text handling has left it (see
// PieceFinder); each is rewritten into an unnamed temporary file. Sets readError on a read error.
LocatedFile FindPieces(std::shared_ptr<const SharedFile> file, PrintFormLines printForms = PrintFormLines::Read);

// The pages of scans (or of a document) in their order, each searched with FindPieces, read again
// one after the other as the pages of one text, so that a piece whose lines go on from one page to
// the next is read whole. Only where such a piece is found, each page's pieces become those whose
// start line it holds, read so, and the pages that such a piece goes on to are marked
// continuesPiece; all else that a page's own search found stays. A page that could not be read (no
// file) ends the pages read together.
void JoinPiecesAcrossPages(std::span<LocatedFile* const> pages);

// The pieces of the print forms whose lines the texts hold, all the texts read as one: the pages of
// a print form may come in any order and be spread over the texts. Only the print forms' pieces are
// given, located in the first text; pieces written as parcelon writes them are left to FindPieces.
// The lines held stay within PrintFormReader::MOST_BYTES, whatever the number of texts.
LocatedFile FindPrintFormsAcross(std::span<const std::shared_ptr<const SharedFile>> texts);

// What JoinPrintFormsAcross did.
struct PrintFormsJoined {
    std::size_t into = 0;        // the file given the pieces (the first that held lines of print forms)
    std::size_t piecesAdded = 0;
    bool joined = false;         // whether anything (pieces, or why none could be read) went into it
    std::vector<PrintPageRead> pages;  // every page read, its text the index of its file in files
};

// Reads the print forms whose lines were left in the located files (searched with
// PrintFormLines::Left), all of them as one text (FindPrintFormsAcross), and adds their pieces to
// those of the first file that held such lines, with their copies, which then holds text besides
// its pieces; a read error or the error that stopped the reading goes there too. Where neither a
// piece nor an error comes of the lines, the files stay as they are. The files are borrowed.
PrintFormsJoined JoinPrintFormsAcross(std::span<LocatedFile* const> files);

}  // namespace parcelon
