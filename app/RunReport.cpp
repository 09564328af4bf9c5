// SPDX-License-Identifier: MIT
// RunReport: the texts of unparcelon's console lines.
#include "parcelon/app/RunReport.h"

#include <ostream>

#include "parcelon/app/CorrectingRebuild.h"

namespace parcelon {
namespace {

// A check whose header was read is a piece, whatever its status says before its body is checked.
bool IsSkipped(const PieceCheck& check) { return check.status == PieceStatus::NotAPiece && !check.headerRead; }

std::string Rows(std::uint64_t n) { return std::to_string(n) + (n == 1 ? " row" : " rows"); }

}  // namespace

void RunReport::Help(std::string_view text) { out << text; }

void RunReport::Version() { out << "unparcelon version 1.0\n"; }

void RunReport::UsageError(const std::string& message) {
    err << "unparcelon: " << message << "\n";
    UsageHint();
}

void RunReport::UsageHint() { err << "Type \"unparcelon --help\" for help.\n"; }

void RunReport::Error(const std::string& message) { err << "unparcelon: " << message << "\n"; }

void RunReport::OutOfMemory() { Error("out of memory"); }

void RunReport::SkippedFiles(const std::vector<PieceCheck>& checks) {
    if (skippedShown) return;
    skippedShown = true;
    if (quiet) return;
    for (const PieceCheck& check : checks)
        if (IsSkipped(check)) out << check.path << ": " << check.reason << ", skipped\n";
}

// A piece whose body was never checked (a rebuild that stopped early) has nothing to be rejected for.
void RunReport::RejectedPieces(const std::vector<PieceCheck>& checks) {
    for (const PieceCheck& check : checks)
        if (check.status != PieceStatus::Good && check.status != PieceStatus::NotAPiece) Error(check.path + ": " + check.reason);
}

void RunReport::RebuildingFromIntactPieces(const std::string& target, bool testOnly, int needed, std::size_t good,
                                           int total) {
    if (quiet) return;
    out << (testOnly ? "Checking " : "Rebuilding ") << target << " from " << needed << " of " << good << " good pieces ("
        << total << " made)" << std::endl;
}

void RunReport::RebuildingWithCorrection(const std::string& target, bool testOnly, std::size_t pieces,
                                         std::size_t intact, int needed, int total) {
    if (quiet) return;
    out << (testOnly ? "Checking " : "Rebuilding ") << target << " from " << pieces << " pieces, " << intact
        << " of them intact, correcting damaged rows (" << needed << " needed, " << total << " made)" << std::endl;
}

void RunReport::ProgressDots(std::uint64_t count) {
    if (quiet) return;
    for (std::uint64_t dot = 0; dot < count; ++dot) out << '.';
    out << std::flush;
}

void RunReport::ProgressCut(std::uint64_t bytesWritten) {
    if (!quiet && bytesWritten != 0) out << std::endl;
}

void RunReport::ProgressEnd() {
    if (!quiet) out << "*" << std::endl;
}

void RunReport::TryingSparePieces() {
    if (!quiet) out << "The result does not match FILECRC; trying the spare pieces" << std::endl;
}

void RunReport::Damage(const CorrectionResult& correction) {
    if (quiet) return;
    for (const PieceDamage& d : correction.pieces)
        if (d.erasedRows != 0 || d.correctedRows != 0)
            out << "  " << d.piece->path << ": " << Rows(d.erasedRows) << " erased, " << Rows(d.correctedRows)
                << " corrected" << std::endl;
}

void RunReport::Rebuilt(const std::string& target, bool testOnly, std::uint64_t length, const std::string& crcText) {
    if (quiet) return;
    out << target << ": " << (testOnly ? "correct" : "rebuilt") << ", " << length << " bytes, CRC-32 " << crcText
        << std::endl;
}

void RunReport::Unchanged(const std::string& target, std::uint64_t length, const std::string& crcText) {
    if (quiet) return;
    out << target << ": unchanged, " << length << " bytes, CRC-32 " << crcText
        << "; the pieces rebuild it byte for byte" << std::endl;
}

void RunReport::Restored(const std::string& target, const std::string& note) {
    if (!quiet) out << "Restored " << target << note << "\n";
}

}  // namespace parcelon
