// SPDX-License-Identifier: MIT
// PieceFinder: finds pieces in text that mail, terminals, editors and people have handled, and writes
// each one again in the form parcelon writes, for the piece checks to read.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "parcelon/piece/KeptPieces.h"
#include "parcelon/piece/HeaderTokens.h"
#include "parcelon/piece/MailParts.h"
#include "parcelon/piece/PieceStore.h"
#include "parcelon/piece/PrintFormReader.h"
#include "parcelon/piece/UnicodeText.h"

namespace parcelon {

// Text is pushed in chunks of any size. A piece starts at a start line that is followed by header
// lines; text before, between and after pieces is passed over. Inside a piece these changes are
// undone: any line end (LF, CR LF, CR CR LF, a lone CR), blank lines, blanks before and after a line,
// a byte-order mark, a quote prefix of '>' and blanks at any depth, extra blanks around header values,
// and quoted-printable escapes and soft line breaks in a piece that holds "=3D". A body whose lines
// are mostly 72 characters long keeps its lines, so that a bad line still stands for exactly its
// rows; any other body is read as one stream of Base64 characters and cut into lines of 72 again.
// Blanks inside a body line are dropped as anywhere in a body. A text in UTF-16 is read as UTF-8, and
// Unicode spaces, dashes and zero-width characters as their ASCII forms, JSON string escapes
// decoded as the text comes, and a line of HTML as the text it renders (UnicodeText.h). A header that does not read as its
// lines (joined onto one line, broken across lines, a start line cut in two or joined to text) is
// read by its words (HeaderTokens.h), and an end line glued to the data or broken is found in it.
// Where a form feed fell inside a header as written, a page's footer and header between its lines
// are passed over, as they are between the lines of a body. The lines of print forms met between
// pieces (PrintFormReader.h) give their pieces at the end of the text, or, when they are gathered
// across texts, when asked.
// Whatever stands before a start line's '<' on its line is taken off each line of the piece that
// begins with it: comment markers and quoting of any kind, found from the piece's own lines.
// Nothing is judged here: a piece whose fields or data are wrong is written as it was found, for the
// checks to reject. Memory stays bounded whatever the text: a line is held up to LINE_LIMIT bytes
// and a longer one is cut there and read on, a piece on one line too; the parts of a body line make
// one line again in the store. A copy of a piece found before is dropped, and past
// KeptPieces::MOST pieces the finder takes no more text.
// The store is borrowed; it receives the rewritten pieces and, as scratch space, their bodies as found.
class PieceFinder {
public:
    static constexpr std::size_t LINE_LIMIT = 8192;
    // A header broken across more lines than this is not read by its words.
    static constexpr std::size_t MOST_HEADER_LINES = 32;  // one word a line: 24

    using Found = PieceInStore;  // the rewritten piece in the store

    explicit PieceFinder(PieceStore& store) : store(store), found(store) {}

    void Put(std::string_view bytes);
    // The end of one text (a file, or one part of a mail): a piece still open there has no end line.
    void EndText();
    // From now on the print forms are not read at the end of each text: their lines are gathered
    // across the texts until ReadPrintForms, so that a print form's pages may be spread over them.
    void GatherPrintForms() { gatherPrintForms = true; }
    // Reads the pieces of the print forms whose lines were met so far.
    void ReadPrintForms();
    // Whether lines of a print form were met since the print forms were last read.
    bool HoldsPrintFormLines() const { return printForms.Any(); }
    // The pages of the print forms met from now on are told as found in the text of this index, and
    // the pieces' lines as read from it (PieceInStore's texts).
    void StartText(std::size_t index) {
        printForms.StartText(index);
        text = index;
    }
    // A page ends and the next one begins within the same text: a piece open at the end of the page
    // goes on in the lines of the next, past what the pages print around it.
    void BreakPage();
    // The pages of the print forms read so far (see StartText).
    const std::vector<PrintPageRead>& PrintPagesRead() const { return printPages; }
    const std::vector<Found>& Pieces() const { return found.Pieces(); }
    // Whether the text held more than its pieces and blank lines: a document or a mail around them,
    // copies of a piece, or text left unread.
    bool TextOutsidePieces() const { return textOutside; }
    // Whether the text held more pieces than are kept; what came after the last one kept was not read.
    bool PiecesLeftOut() const { return leftOut; }
    // How many copies of a piece found before were dropped.
    std::size_t CopiesDropped() const { return found.Copies(); }

private:
    enum class State { Searching, Header, Body };

    void PutText(std::string_view bytes);
    std::size_t LineCut() const;
    void CutLine();
    // goesOn: the line was cut, and the text after the cut continues it.
    void EndLine(bool goesOn = false);
    std::string_view WithoutPrefix(std::string_view line) const;
    void TakeLine(std::string_view line, bool goesOn = false);
    void TakeSearchedLine(std::string_view line);
    void BeginPiece(std::string_view startLine, bool asWritten);
    bool HeaderReadsAsLines();
    TokenHeader::Outcome HeaderAmongPageText(std::array<std::size_t, 3>& at) const;
    void TakeHeaderLine(std::string_view line);
    void TryTokenHeader(bool last);
    void BeginBody(std::size_t headerLines);
    void TakeBodyLine(std::string_view line, bool goesOn);
    void StoreBodyLine(std::string_view line, bool goesOn = false);
    void EndPieceInLine(std::string_view line, const EndLineInText& end);
    void FinishPiece(bool endLineSeen);
    void WriteBody(std::uint64_t bodyEnd, bool quotedPrintable);

    PieceStore& store;
    Utf16Text utf16;         // the text turned into UTF-8 when it is UTF-16
    std::string decoded;     // the chunk in UTF-8
    JsonEscapes json;        // JSON string escapes decoded as the text comes
    std::string unescaped;   // the chunk with them decoded
    std::string line;        // the current line, up to LINE_LIMIT bytes
    std::string asAscii;     // the current line with look-alikes as ASCII
    State state = State::Searching;
    std::string startText;            // the start line, from its '<'
    bool startAsWritten = false;      // the start line is one line as parcelon writes it
    std::string prefix;               // what stood before the start line's '<' on its line
    std::vector<std::string> header;  // the lines after the start line
    bool pageBreakInHeader = false;   // a form feed fell among them
    std::string pendingEnd;           // a body line that ends in the beginning of an end line
    std::uint64_t bodyStart = 0;      // where the body as found begins in the store
    bool holdsEscape = false;         // "=3D" was met in the piece
    std::size_t text = 0;             // the text being read (StartText)
    std::size_t pieceFirstText = 0;   // the texts the piece's first and last lines were in
    std::size_t pieceLastText = 0;
    KeptPieces found;
    PrintFormReader printForms;  // the lines of print forms met while searching
    bool gatherPrintForms = false;  // read them only when asked, not at the end of each text
    std::vector<PrintPageRead> printPages;  // the pages of the print forms read
    bool textOutside = false;
    bool leftOut = false;
};

// Hands the content of every part of a mail to a finder, each part a text of its own. The finder is
// borrowed.
class PartsToFinder : public MailPartSink {
public:
    explicit PartsToFinder(PieceFinder& finder) : finder(finder) {}
    void PartBegin() override {}
    void PartBytes(std::string_view bytes) override { finder.Put(bytes); }
    void PartEnd() override { finder.EndText(); }

private:
    PieceFinder& finder;
};

}  // namespace parcelon
