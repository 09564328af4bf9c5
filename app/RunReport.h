// SPDX-License-Identifier: MIT
// RunReport: every line that unparcelon shows its user, on standard output and standard error, so
// that the steps of a run say what happened and this class alone decides how it reads.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "parcelon/piece/PieceCheck.h"

namespace parcelon {

struct CorrectionResult;

// The console of one unparcelon run. Borrows the two streams it writes to. Once told (by --quiet),
// it shows errors only. It remembers what it has shown where a line must not come twice: the skipped files,
// which a run that starts over would otherwise report again.
class RunReport {
public:
    RunReport(std::ostream& out, std::ostream& err) : out(out), err(err) {}

    void ShowErrorsOnly() { quiet = true; }
    void Help(std::string_view text);
    void Version();
    void UsageError(const std::string& message);  // the message, then the hint
    // Where getopt_long has shown its own message, naming the argument: the line that points to --help.
    void UsageHint();
    void Error(const std::string& message);  // "unparcelon: " and the message
    void OutOfMemory();

    // Files that hold no piece, once per run however often they are given.
    void SkippedFiles(const std::vector<PieceCheck>& checks);
    // Pieces that failed a check, each with why.
    void RejectedPieces(const std::vector<PieceCheck>& checks);

    void RebuildingFromIntactPieces(const std::string& target, bool testOnly, int needed, std::size_t good, int total);
    void RebuildingWithCorrection(const std::string& target, bool testOnly, std::size_t pieces, std::size_t intact,
                                  int needed, int total);
    // One dot for every block of the rebuilt file begun, shown at once.
    void ProgressDots(std::uint64_t count);
    // Ends the line of progress dots when a rebuild stopped after some were shown.
    void ProgressCut(std::uint64_t bytesWritten);
    void ProgressEnd();
    void TryingSparePieces();
    // One line for every piece in which rows were erased or corrected, so a user knows which to replace.
    void Damage(const CorrectionResult& correction);
    void Rebuilt(const std::string& target, bool testOnly, std::uint64_t length, const std::string& crcText);
    // --restore found a file of the rebuilt file's name holding the same bytes, and left it as it was.
    void Unchanged(const std::string& target, std::uint64_t length, const std::string& crcText);
    void Restored(const std::string& target, const std::string& note);

private:
    std::ostream& out;
    std::ostream& err;
    bool quiet = false;
    bool skippedShown = false;
};

}  // namespace parcelon
