// SPDX-License-Identifier: MIT
// RunReport: the texts of unparcelon's console lines.
#include "app/RunReport.h"

#include <ostream>

#include "app/CorrectingRebuild.h"
#include "app/FileOutcome.h"

namespace parcelon {
namespace {

// A check whose header was read is a piece, whatever its status says before its body is checked.
bool IsSkipped(const PieceCheck& check) { return check.status == PieceStatus::NotAPiece && !check.headerRead; }

std::string Rows(std::uint64_t n) { return std::to_string(n) + (n == 1 ? " row" : " rows"); }

}  // namespace

RunReport::RunReport(std::ostream& out, std::ostream& err, ConsoleTraits console)
    : out(out), err(err), console(std::move(console)) {}

RunReport::~RunReport() = default;

std::ostream& RunReport::Human() {
    if (progress) progress->Clear();
    return json ? err : out;
}

// Standard error may be the terminal that shows the progress line too.
std::ostream& RunReport::Errors() {
    if (progress) progress->Clear();
    return err;
}

void RunReport::Help(std::string_view text) { out << text; }

void RunReport::Version() { out << "unparcelon version 1.0\n"; }

void RunReport::UsageError(const std::string& message) {
    Errors() << "unparcelon: " << message << "\n";
    UsageHint();
}

void RunReport::UsageHint() { Errors() << "Type \"unparcelon --help\" for help.\n"; }

void RunReport::Error(const std::string& message) { Errors() << "unparcelon: " << message << "\n"; }

void RunReport::OutOfMemory() { Error("out of memory"); }

void RunReport::SkippedFiles(const std::vector<PieceCheck>& checks) {
    if (skippedShown) return;
    skippedShown = true;
    if (quiet) return;
    for (const PieceCheck& check : checks)
        if (IsSkipped(check)) Human() << check.path << ": " << check.reason << ", skipped\n";
}

// A piece whose body was never checked (a rebuild that stopped early) has nothing to be rejected for.
void RunReport::RejectedPieces(const std::vector<PieceCheck>& checks) {
    for (const PieceCheck& check : checks)
        if (check.status != PieceStatus::Good && check.status != PieceStatus::NotAPiece) Error(check.path + ": " + check.reason);
}

void RunReport::RebuildingFromIntactPieces(const std::string& target, bool testOnly, int needed, std::size_t good,
                                           int total) {
    if (quiet) return;
    Human() << (testOnly ? "Checking " : "Rebuilding ") << target << " from " << needed << " of " << good
            << " good pieces (" << total << " made)" << std::endl;
}

void RunReport::RebuildingWithCorrection(const std::string& target, bool testOnly, std::size_t pieces,
                                         std::size_t intact, int needed, int total) {
    if (quiet) return;
    Human() << (testOnly ? "Checking " : "Rebuilding ") << target << " from " << pieces << " pieces, " << intact
            << " of them intact, correcting damaged rows (" << needed << " needed, " << total << " made)" << std::endl;
}

// Pipes and log files get no progress: only a terminal can rewrite a line in place.
void RunReport::StartProgress(const std::string& target, std::uint64_t expectedBytes) {
    progress.reset();
    if (quiet || !(json ? console.errIsTerminal : console.outIsTerminal)) return;
    progress = std::make_unique<ProgressLine>(json ? err : out, console.clock, console.columns, target, expectedBytes);
}

void RunReport::Progress(std::uint64_t bytesDone) {
    if (progress) progress->Update(bytesDone);
}

void RunReport::ProgressEnd() {
    if (progress) progress->Clear();
    progress.reset();
}

void RunReport::TryingSparePieces() {
    if (!quiet) Human() << "The result does not match FILECRC; trying the spare pieces" << std::endl;
}

void RunReport::Damage(const CorrectionResult& correction) {
    if (quiet) return;
    for (const PieceDamage& d : correction.pieces)
        if (d.erasedRows != 0 || d.correctedRows != 0)
            Human() << "  " << d.piece->path << ": " << Rows(d.erasedRows) << " erased, " << Rows(d.correctedRows)
                    << " corrected" << std::endl;
}

void RunReport::Rebuilt(const std::string& target, bool testOnly, std::uint64_t length, const std::string& crcText) {
    if (quiet) return;
    Human() << target << ": " << (testOnly ? "correct" : "rebuilt") << ", " << length << " bytes, CRC-32 " << crcText
            << std::endl;
}

void RunReport::Unchanged(const std::string& target, std::uint64_t length, const std::string& crcText) {
    if (quiet) return;
    Human() << target << ": unchanged, " << length << " bytes, CRC-32 " << crcText
            << "; the pieces rebuild it byte for byte" << std::endl;
}

void RunReport::Restored(const std::string& target, const std::string& note) {
    if (!quiet) Human() << "Restored " << target << note << "\n";
}

void RunReport::FileDone(const FileOutcome& outcome) {
    if (json) out << FileOutcomeJson(outcome) << '\n' << std::flush;
}

}  // namespace parcelon
