// SPDX-License-Identifier: MIT
// FileOutcome: the JSON line of one file, its pieces sorted by what became of them.
#include "app/FileOutcome.h"

#include <algorithm>
#include <set>

#include "app/JsonWriter.h"

namespace parcelon {
namespace {

// How the report sorts a piece of the file: usable, broken in itself (its rows may still be read),
// intact but not used, a copy of one read before (counted, not listed), or never read because the
// rebuild stopped first.
enum class PieceKind { Good, Damaged, Rejected, Copy, Unchecked };

// Goes into the report in place of the piece's own reason text, because a left-out piece is intact
// and the misfit shows only when it is set against the others.
constexpr const char* LEFT_OUT_REASON = "its data does not fit the other pieces";

// Sorts one piece into exactly one kind, so no piece can turn up in two lists of the report. The
// default takes in each status not named here, so a status added to PieceStatus is reported as
// damaged until it gets its own case.
PieceKind KindOf(const PieceCheck& piece, const FileOutcome& outcome) {
    // Compared by address and before the status: an intact piece would otherwise be sorted by its
    // status alone. For the same reason callers must pass the very PieceCheck that the group
    // points to, not a copy of it.
    if (&piece == outcome.leftOut) return PieceKind::Rejected;
    switch (piece.status) {
        case PieceStatus::Good: return PieceKind::Good;
        case PieceStatus::NotAPiece: return PieceKind::Unchecked;  // its header read, its body not yet
        case PieceStatus::Duplicate: return PieceKind::Copy;
        case PieceStatus::Mismatch: return PieceKind::Rejected;
        default: return PieceKind::Damaged;
    }
}

const char* VerdictText(Verdict verdict) {
    switch (verdict) {
        case Verdict::Rebuilt: return "rebuilt";
        case Verdict::Verified: return "verified";
        case Verdict::Failed: return "failed";
        case Verdict::NotWritten: return "not written";
    }
    // Reached only by a value outside the four enumerators; the switch has no default.
    return "failed";
}

// Finds the row counts of a piece by its address. Null has two causes: no row correction ran for
// the file, or it ran and its result has no entry for this piece.
const PieceDamage* DamageOf(const PieceCheck& piece, const FileOutcome& outcome) {
    if (!outcome.correction) return nullptr;
    for (const PieceDamage& damage : outcome.correction->pieces)
        if (damage.piece == &piece) return &damage;
    return nullptr;
}

// The rows counts of a piece, null for one that row correction did not read.
void RowCounts(JsonWriter& json, const PieceCheck& piece, const FileOutcome& outcome) {
    const PieceDamage* damage = DamageOf(piece, outcome);
    if (damage)
        json.Key("rows_erased").Number(damage->erasedRows).Key("rows_corrected").Number(damage->correctedRows);
    else
        json.Key("rows_erased").Null().Key("rows_corrected").Null();
}

// The kind decides which keys an entry has: good has row counts, rejected a reason, damaged both
// and unchecked neither.
void PieceEntry(JsonWriter& json, const PieceCheck& piece, PieceKind kind, const FileOutcome& outcome) {
    json.BeginObject().Key("number").Number(static_cast<std::uint64_t>(piece.header.pieceNo)).Key("file").String(piece.file);
    // Page 0 stands for no page, and the key is then left out instead of written as null.
    if (piece.page != 0) json.Key("page").Number(static_cast<std::uint64_t>(piece.page));
    if (kind == PieceKind::Damaged || kind == PieceKind::Rejected)
        json.Key("reason").String(&piece == outcome.leftOut ? LEFT_OUT_REASON : piece.reason);
    if (kind == PieceKind::Good || kind == PieceKind::Damaged) RowCounts(json, piece, outcome);
    json.EndObject();
}

// The pieces of one kind, by number and, for one number, in the order they were named.
void PieceList(JsonWriter& json, const char* key, PieceKind kind, const std::vector<const PieceCheck*>& byNumber,
               const FileOutcome& outcome) {
    // Each call walks the whole list and keeps one kind, so the order of byNumber carries over
    // into each array, and a kind without pieces still gives an empty array.
    json.Key(key).BeginArray();
    for (const PieceCheck* piece : byNumber)
        if (KindOf(*piece, outcome) == kind) PieceEntry(json, *piece, kind, outcome);
    json.EndArray();
}

// Numbers of which no piece at all was found, damaged or not.
void MissingNumbers(JsonWriter& json, const PieceGroup& group) {
    // The set folds pieces of the same number together. With a total of 5 and pieces 1, 3 and 3,
    // it holds 1 and 3, and the loop writes 2, 4 and 5.
    std::set<int> found;
    for (const PieceCheck* piece : group.pieces) found.insert(piece->header.pieceNo);
    json.Key("missing").BeginArray();
    for (int k = 1; k <= group.header.total; ++k)
        if (!found.contains(k)) json.Number(static_cast<std::uint64_t>(k));
    json.EndArray();
}

// Writes two arrays, both present even when nothing was restored.
void Restored(JsonWriter& json, const FileOutcome& outcome) {
    json.Key("restored").BeginArray();
    for (const RestoredPiece& piece : outcome.restored)
        json.BeginObject()
            .Key("number").Number(static_cast<std::uint64_t>(piece.number))
            .Key("file").String(piece.file)
            .Key("reason").String(piece.reason)
            .EndObject();
    json.EndArray();
    json.Key("restore_errors").BeginArray();
    for (const std::string& error : outcome.restoreErrors) json.String(error);
    json.EndArray();
}

// The pages of scans that hold pieces of the file, each with those pieces.
void Pages(JsonWriter& json, const PieceHeader& header, std::span<const PageSummary> pages) {
    json.Key("pages").BeginArray();
    for (const PageSummary& page : pages) {
        // One page may hold pieces of several files. A page with none of this file is skipped
        // here, before its object is begun, and the loop below passes over the other files' pieces
        // on a page that is kept.
        if (std::ranges::none_of(page.pieces, [&](const PagePiece& piece) { return piece.OfFile(header); })) continue;
        json.BeginObject().Key("file").String(page.path).Key("page").Number(page.page).Key("pieces").BeginArray();
        for (const PagePiece& piece : page.pieces) {
            if (!piece.OfFile(header)) continue;
            json.BeginObject()
                .Key("number").Number(static_cast<std::uint64_t>(piece.number))
                .Key("lines_erased").Number(piece.linesErased);
            // A formPages of 0 means the form numbers are not known, so both keys become null
            // together.
            if (piece.formPages != 0)
                json.Key("form_page").Number(static_cast<std::uint64_t>(piece.formPage))
                    .Key("form_pages").Number(static_cast<std::uint64_t>(piece.formPages));
            else
                json.Key("form_page").Null().Key("form_pages").Null();
            json.Key("used").Bool(piece.used).EndObject();
        }
        json.EndArray().EndObject();
    }
    json.EndArray();
}

}  // namespace

// The key order of the line is the order of the calls below. Each top-level key is written for
// every verdict, with null or an empty array where there is nothing to tell, so a reader need not
// test whether it exists.
std::string FileOutcomeJson(const FileOutcome& outcome, std::span<const PageSummary> pages, const PrintedForms* printed) {
    const PieceGroup& group = *outcome.group;
    const PieceHeader& h = group.header;
    // Sorts a copy of the pointers and leaves the group's own order alone. The sort must be
    // stable: pieces numbered 3, 1, 3 come out as 1, then the two 3s in the order they had.
    std::vector<const PieceCheck*> byNumber(group.pieces.begin(), group.pieces.end());
    std::ranges::stable_sort(byNumber, {}, [](const PieceCheck* piece) { return piece->header.pieceNo; });

    JsonWriter json;
    json.BeginObject()
        .Key("file_name").String(h.fileName)
        .Key("file_crc").String(h.fileCrcText)
        .Key("needed").Number(static_cast<std::uint64_t>(h.needed))
        .Key("total").Number(static_cast<std::uint64_t>(h.total))
        .Key("verdict").String(VerdictText(outcome.verdict));
    if (outcome.verdict == Verdict::Failed || outcome.verdict == Verdict::NotWritten) json.Key("reason").String(outcome.reason);
    else json.Key("reason").Null();
    // Tests whether a size is set, not its value, so an empty file reports 0 and not null.
    if (outcome.size) json.Key("size").Number(*outcome.size);
    else json.Key("size").Null();
    if (!outcome.output.empty()) json.Key("output").String(outcome.output);
    else json.Key("output").Null();
    PieceList(json, "good", PieceKind::Good, byNumber, outcome);
    PieceList(json, "damaged", PieceKind::Damaged, byNumber, outcome);
    PieceList(json, "rejected", PieceKind::Rejected, byNumber, outcome);
    std::uint64_t copies = 0;
    // Copies have no list of their own; this sum is the only trace of them in the line.
    for (const PieceCheck* piece : group.pieces) copies += CopiesOf(*piece);
    json.Key("copies").Number(copies);
    PieceList(json, "unchecked", PieceKind::Unchecked, byNumber, outcome);
    MissingNumbers(json, group);
    json.Key("row_correction").Bool(outcome.correction.has_value());
    Restored(json, outcome);
    Pages(json, h, pages);
    if (printed)
        json.Key("print").BeginObject()
            .Key("file").String(printed->pdf)
            .Key("pieces").Number(static_cast<std::uint64_t>(printed->pieces))
            .Key("pages").Number(printed->pages)
            .EndObject();
    else
        json.Key("print").Null();
    json.EndObject();
    // Text() refers to a string inside the local writer; returning by value copies it before the
    // writer goes.
    return json.Text();
}

}  // namespace parcelon
