// SPDX-License-Identifier: MIT
// Reading text pieces from the caller's text: the finder over a piece store, then the checks and
// the body source that unparcelon reads a piece through.
#include "parcelon/piece/PieceReader.h"

#include <memory>
#include <stdexcept>

#include "parcelon/piece/PieceBodySource.h"
#include "parcelon/piece/PieceCheck.h"
#include "parcelon/piece/MailParts.h"
#include "parcelon/piece/PieceFinder.h"
#include "parcelon/piece/PieceStore.h"
#include "parcelon/stream/ByteQueue.h"
#include "parcelon/stream/StreamSpans.h"

namespace parcelon {
namespace {

constexpr std::size_t MAIL_LOOK_AHEAD = 4096;

// The pieces found in text, rewritten into store; linesLeft tells whether print forms' lines were
// left unread.
std::vector<PieceFinder::Found> Find(std::string_view text, bool asMail, PieceStore& store, PrintFormLines printForms,
                                     bool& linesLeft) {
    PieceFinder finder(store);
    if (printForms == PrintFormLines::Left) finder.GatherPrintForms();
    if (asMail) {
        PartsToFinder parts(finder);
        MailReader mail(parts);
        mail.Put(text);
        mail.End();
    } else {
        finder.Put(text);
    }
    finder.EndText();
    if (store.Failed()) throw std::runtime_error("cannot keep the pieces found in a temporary file");
    linesLeft = finder.HoldsPrintFormLines();
    return finder.Pieces();
}

FoundPieceStatus StatusOf(PieceStatus status) {
    switch (status) {
        case PieceStatus::Good: return FoundPieceStatus::Good;
        case PieceStatus::Incomplete: return FoundPieceStatus::Incomplete;
        case PieceStatus::Truncated: return FoundPieceStatus::Truncated;
        default: return FoundPieceStatus::Damaged;
    }
}

std::vector<byte> DataOf(const PieceText& text) {
    PieceBodySource body(text, new ByteQueue, nullptr, DefaultKernel(), PieceBodySource::Output::Data);
    body.Finish();
    return TakeAll(body);
}

FoundPiece Check(const PieceText& text) {
    PieceCheck located;
    located.text = text;
    const PieceCheck check = CheckPiece(located);
    FoundPiece piece;
    piece.status = StatusOf(check.status);
    piece.reason = check.reason;
    piece.headerRead = check.headerRead;
    piece.header = check.header;
    if (piece.status == FoundPieceStatus::Good) piece.data = DataOf(text);
    return piece;
}

}  // namespace

std::vector<PieceText> FindPieceTexts(std::string_view text, PieceStore& store) {
    bool linesLeft = false;
    return FindPieceTexts(text, store, PrintFormLines::Read, linesLeft);
}

std::vector<PieceText> FindPieceTexts(std::string_view text, PieceStore& store, PrintFormLines printForms, bool& linesLeft) {
    try {
        // A mail in which no piece is found is searched again as plain text, in case its structure
        // was misread.
        const bool mail = LooksLikeMail(text.substr(0, MAIL_LOOK_AHEAD));
        std::vector<PieceFinder::Found> found = Find(text, mail, store, printForms, linesLeft);
        if (mail && found.empty()) found = Find(text, false, store, printForms, linesLeft);
        std::vector<PieceText> texts;
        for (const PieceFinder::Found& f : found) texts.push_back(store.Text(f.offset, f.length));
        return texts;
    } catch (const PieceStore::StoreError& error) {
        throw std::runtime_error(error.message);
    }
}

std::vector<FoundPiece> ReadPieces(std::string_view text) {
    std::unique_ptr<PieceStore> store;
    try {
        store = std::make_unique<PieceStore>(PieceStore::Keeping::Memory);  // the text is in memory already
    } catch (const PieceStore::StoreError& error) {
        throw std::runtime_error(error.message);
    }
    std::vector<FoundPiece> pieces;
    for (const PieceText& piece : FindPieceTexts(text, *store)) pieces.push_back(Check(piece));
    return pieces;
}

}  // namespace parcelon
