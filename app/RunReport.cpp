// SPDX-License-Identifier: MIT
// RunReport: the texts of unparcelon's console lines.
#include "app/RunReport.h"

#include <ostream>
#include <utility>

#include "parcelon/piece/CorrectingRebuild.h"
#include "app/EscapedText.h"
#include "app/FileOutcome.h"

namespace parcelon {
namespace {

// A check whose header was read is a piece, whatever its status says before its body is checked.
bool IsSkipped(const PieceCheck& check) { return check.status == PieceStatus::NotAPiece && !check.headerRead; }

// Only exactly 1 takes the singular, so 0 gives "0 rows", which Damage shows when just one of its
// two counts is zero.
std::string Rows(std::uint64_t n) { return std::to_string(n) + (n == 1 ? " row" : " rows"); }

}  // namespace

// The parameter hides the member of the same name, so the move takes from the parameter. The
// streams are held as references and must outlive the report.
RunReport::RunReport(std::ostream& out, std::ostream& err, ConsoleTraits console)
    : out(out), err(err), console(std::move(console)) {}

RunReport::~RunReport() = default;

// Blanks the progress line but keeps it alive, so a later call of Progress still finds it;
// ProgressEnd and StartProgress are what drop it. The stream is chosen at each call, so WriteJson
// has to come before the first line that should go to standard error.
std::ostream& RunReport::Human() {
    if (progress) progress->Clear();
    return json ? err : out;
}

// Standard error may be the terminal that shows the progress line too.
std::ostream& RunReport::Errors() {
    if (progress) progress->Clear();
    return err;
}

// Every line shown holds names that come from piece headers or from the command line; none of
// their bytes may act on a terminal.
void RunReport::Line(std::ostream& stream, std::string_view text, Flush flush) {
    // The line end is written apart from the text, so the escaping never touches it.
    stream << EscapeText(text, EscapeStyle::Console) << '\n';
    if (flush == Flush::Now) stream << std::flush;
}

void RunReport::Help(std::string_view text) { out << text; }

void RunReport::Version() { out << "unparcelon version 1.0\n"; }

void RunReport::UsageError(const std::string& message) {
    Error(message);
    UsageHint();
}

// Goes past Line, as this fixed text holds no name that would need escaping.
void RunReport::UsageHint() { Errors() << "Type \"unparcelon --help\" for help.\n"; }

// Does not look at quiet, so errors are still shown when nothing else is.
void RunReport::Error(const std::string& message) { Line(Errors(), "unparcelon: " + message); }

void RunReport::OutOfMemory() { Error("out of memory"); }

void RunReport::SkippedFiles(const std::vector<PieceCheck>& checks) {
    if (skippedShown) return;
    // Set before quiet is looked at, and even when no check in the list is a skipped file: the
    // first call alone decides, and later calls show nothing whatever they are given.
    skippedShown = true;
    if (quiet) return;
    for (const PieceCheck& check : checks)
        if (IsSkipped(check)) Line(Human(), check.path + ": " + check.reason + ", skipped");
}

// A piece whose body was never checked (a rebuild that stopped early) has nothing to be rejected for.
void RunReport::RejectedPieces(const std::vector<PieceCheck>& checks) {
    for (const PieceCheck& check : checks)
        if (check.status != PieceStatus::Good && check.status != PieceStatus::NotAPiece &&
            check.status != PieceStatus::Duplicate)
            Error(check.path + ": " + check.reason);
}

void RunReport::CopiesPassedOver(std::size_t copies) {
    if (quiet || copies == 0) return;
    Line(Human(), copies == 1 ? "1 copy of a piece already read was passed over"
                              : std::to_string(copies) + " copies of pieces already read were passed over");
}

void RunReport::Pages(std::vector<PageSummary> summaries) {
    // Kept before the test of quiet, because FileDone needs the pages for the JSON lines even when
    // nothing is shown here.
    pages = std::move(summaries);
    if (quiet) return;
    for (const PageSummary& page : pages)
        if (!page.pieces.empty()) Line(Human(), PageLine(page));
}

void RunReport::FoldersOnly(const std::string& path) { Error(path + ": holds folders only; give -r to read them"); }

void RunReport::PiecesLeftOut(const std::string& path, std::size_t most) {
    // The insert succeeds only the first time a path comes, so each path is reported once while
    // another file still gets its own line.
    if (leftOutShown.insert(path).second)
        Error(path + ": more than " + std::to_string(most) + " pieces in one file; the rest were not read");
}

// With 10 needed, 12 good and 15 made, the line ends "from 10 of 12 good pieces (15 made)". It is
// flushed at once so that it is seen before the work it announces, not after.
void RunReport::RebuildingFromIntactPieces(const std::string& target, bool testOnly, int needed, std::size_t good,
                                           int total) {
    if (quiet) return;
    Line(Human(),
         (testOnly ? "Checking " : "Rebuilding ") + target + " from " + std::to_string(needed) + " of " +
             std::to_string(good) + " good pieces (" + std::to_string(total) + " made)",
         Flush::Now);
}

void RunReport::RebuildingWithCorrection(const std::string& target, bool testOnly, std::size_t pieces,
                                         std::size_t intact, int needed, int total) {
    if (quiet) return;
    Line(Human(),
         (testOnly ? "Checking " : "Rebuilding ") + target + " from " + std::to_string(pieces) + " pieces, " +
             std::to_string(intact) + " of them intact, correcting damaged rows (" + std::to_string(needed) +
             " needed, " + std::to_string(total) + " made)",
         Flush::Now);
}

// Pipes and log files get no progress: only a terminal can rewrite a line in place.
void RunReport::StartProgress(const std::string& target, std::uint64_t expectedBytes) {
    // An earlier progress line is dropped first, so none is left over when the next line returns
    // without making a new one.
    progress.reset();
    if (quiet || !(json ? console.errIsTerminal : console.outIsTerminal)) return;
    // The terminal tested above belongs to the same stream that is drawn on here. The name is
    // escaped here because the progress line does not go through Line.
    progress = std::make_unique<ProgressLine>(json ? err : out, console.clock, console.columns,
                                              EscapeText(target, EscapeStyle::Console), expectedBytes);
}

// Does nothing without a progress line, so callers need not know whether one is shown. It takes no
// lock: callers on several threads must take turns, as ReadPages does with its mutex.
void RunReport::Progress(std::uint64_t bytesDone) {
    if (progress) progress->Update(bytesDone);
}

// Blanked while the object still exists, then dropped; a second call does nothing.
void RunReport::ProgressEnd() {
    if (progress) progress->Clear();
    progress.reset();
}

void RunReport::JoinedPieceDamaged() {
    if (!quiet) Line(Human(), "A piece turned out damaged; checking every piece in full and rebuilding again", Flush::Now);
}

void RunReport::TryingSparePieces() {
    if (!quiet) Line(Human(), "The result does not match FILECRC; trying the spare pieces", Flush::Now);
}

void RunReport::Damage(const CorrectionResult& correction) {
    if (quiet) return;
    // Pieces with both counts at zero are passed over. One with 3 rows erased and 1 corrected
    // reads "3 rows erased, 1 row corrected" after its path. The piece is reached through a
    // pointer, so what it points to must still exist at this call.
    for (const PieceDamage& d : correction.pieces)
        if (d.erasedRows != 0 || d.correctedRows != 0)
            Line(Human(), "  " + d.piece->path + ": " + Rows(d.erasedRows) + " erased, " + Rows(d.correctedRows) + " corrected",
                 Flush::Now);
}

void RunReport::Rebuilt(const std::string& target, bool testOnly, std::uint64_t length, const std::string& crcText) {
    if (quiet) return;
    Line(Human(), target + ": " + (testOnly ? "correct" : "rebuilt") + ", " + std::to_string(length) + " bytes, CRC-32 " + crcText,
         Flush::Now);
}

void RunReport::Unchanged(const std::string& target, std::uint64_t length, const std::string& crcText) {
    if (quiet) return;
    Line(Human(),
         target + ": unchanged, " + std::to_string(length) + " bytes, CRC-32 " + crcText +
             "; the pieces rebuild it byte for byte",
         Flush::Now);
}

void RunReport::Restored(const std::string& target, const std::string& note) {
    if (!quiet) Line(Human(), "Restored " + target + note);
}

void RunReport::Printed(const std::string& target, const std::string& fileName, int pieces, std::size_t pages) {
    // Remembered even when quiet, for the JSON line of the same file: this must be called before
    // that file's FileDone, which takes it.
    printed = PrintedForms{target, pieces, pages};
    if (!quiet)
        Line(Human(), "Printed the " + std::to_string(pieces) + " pieces of " + fileName + " into " + target + " (" +
                          std::to_string(pages) + (pages == 1 ? " page)" : " pages)"));
}

void RunReport::FileDone(const FileOutcome& outcome) {
    // Emptied even when no JSON is written, so the print forms of one file can never turn up in
    // the line of the next.
    const std::optional<PrintedForms> forms = std::exchange(printed, std::nullopt);
    if (!json) return;
    if (holdJson) {
        // Both readings are made now, while the outcome, the pages and the forms are at hand;
        // whether the PDF gets written is known only at PrintFinished, which picks one.
        held.push_back({FileOutcomeJson(outcome, pages, forms ? &*forms : nullptr), FileOutcomeJson(outcome, pages)});
        return;
    }
    // Flushed line by line, so a program reading the output learns of each file as soon as it is
    // done.
    out << FileOutcomeJson(outcome, pages, forms ? &*forms : nullptr) << '\n' << std::flush;
}

void RunReport::PrintFinished(bool written) {
    // The lines come out in the order in which the files were done, all with the same reading,
    // since one PDF holds the forms of the whole run.
    for (const HeldLine& line : held) out << (written ? line.ifPrinted : line.ifNotPrinted) << '\n';
    out << std::flush;
    // With the held lines gone and holding switched off, a second call repeats nothing, and a
    // later FileDone writes its line directly.
    held.clear();
    holdJson = false;
}

}  // namespace parcelon
