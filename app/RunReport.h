// SPDX-License-Identifier: MIT
// RunReport: every line that unparcelon shows its user, on standard output and standard error, so
// that the steps of a run say what happened and this class alone decides how it reads.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/FileOutcome.h"
#include "app/PageSummary.h"
#include "app/ProgressLine.h"
#include "parcelon/piece/PieceCheck.h"

namespace parcelon {

struct CorrectionResult;

// The console of one unparcelon run. Borrows the two streams it writes to. Once told (by --quiet),
// it shows errors only. Told to write JSON (by --json), it writes one JSON line for each file to
// standard output and every line meant for people to standard error. It remembers what it has
// shown where a line must not come twice: the skipped files, which a run that starts over would
// otherwise report again. Owns the progress line of the file being rebuilt, which it draws only on
// a terminal. Every line it shows for people is escaped as EscapeText's console style says, names
// and all; the JSON lines are escaped as JSON.
class RunReport {
public:
    RunReport(std::ostream& out, std::ostream& err, ConsoleTraits console = {});
    ~RunReport();

    void ShowErrorsOnly() { quiet = true; }
    void WriteJson() { json = true; }
    void Help(std::string_view text);
    void Version();
    void UsageError(const std::string& message);  // the message, then the hint
    // Where getopt_long has shown its own message, naming the argument: the line that points to --help.
    void UsageHint();
    void Error(const std::string& message);  // "unparcelon: " and the message
    void OutOfMemory();

    // Files that hold no piece, once per run however often they are given.
    void SkippedFiles(const std::vector<PieceCheck>& checks);
    // Pieces that failed a check, each with why; copies of a piece already read (Duplicate) only
    // counted, for CopiesPassedOver.
    void RejectedPieces(const std::vector<PieceCheck>& checks);
    // One line for all the copies of pieces already read that were passed over, when there were any.
    void CopiesPassedOver(std::size_t copies);
    // The pages read from scans: a line for each that held pieces, saying which and how many of
    // their lines were lost. Kept for the JSON lines, which give each file's part of them.
    void Pages(std::vector<PageSummary> summaries);
    // A named folder that holds folders only, read without -r.
    void FoldersOnly(const std::string& path);
    // A file that held more than `most` pieces and was read only up to there, once per run.
    void PiecesLeftOut(const std::string& path, std::size_t most);

    void RebuildingFromIntactPieces(const std::string& target, bool testOnly, int needed, std::size_t good, int total);
    void RebuildingWithCorrection(const std::string& target, bool testOnly, std::size_t pieces, std::size_t intact,
                                  int needed, int total);
    // The progress line of target, on a terminal only: started, told how many bytes are rebuilt so
    // far, and ended (blanked, so that the next line takes its place) when the rebuild stops.
    void StartProgress(const std::string& target, std::uint64_t expectedBytes);
    void Progress(std::uint64_t bytesDone);
    void ProgressEnd();
    // A piece joined in the one-pass rebuild was found damaged: the rebuild announced stops, and every
    // piece is checked in full before the file is rebuilt again.
    void JoinedPieceDamaged();
    void TryingSparePieces();
    // One line for every piece in which rows were erased or corrected, so a user knows which to replace.
    void Damage(const CorrectionResult& correction);
    void Rebuilt(const std::string& target, bool testOnly, std::uint64_t length, const std::string& crcText);
    // --restore found a file of the rebuilt file's name holding the same bytes, and left it as it was.
    void Unchanged(const std::string& target, std::uint64_t length, const std::string& crcText);
    void Restored(const std::string& target, const std::string& note);
    // The print forms of a verified file's pieces went into the PDF at target; its JSON line says so.
    void Printed(const std::string& target, const std::string& fileName, int pieces, std::size_t pages);
    // From now on the JSON lines are held back until PrintFinished, for they tell of the PDF of
    // --print, which is written only at the end: they then say whether it was.
    void HoldJsonUntilPrinted() { holdJson = true; }
    void PrintFinished(bool written);
    // What became of one file, once it is done: its JSON line, when JSON is written.
    void FileDone(const FileOutcome& outcome);

private:
    // The stream of the lines meant for people, with the progress line blanked first.
    std::ostream& Human();
    std::ostream& Errors();
    enum class Flush { Later, Now };
    // One line of text, escaped: see EscapeText's console style.
    void Line(std::ostream& stream, std::string_view text, Flush flush = Flush::Later);

    std::ostream& out;
    std::ostream& err;
    ConsoleTraits console;
    bool quiet = false;
    bool json = false;
    bool skippedShown = false;
    std::set<std::string> leftOutShown;  // the files whose pieces left out were reported
    std::vector<PageSummary> pages;      // the pages read from scans
    std::optional<PrintedForms> printed;  // of the file being rebuilt, until its JSON line
    bool holdJson = false;
    struct HeldLine {
        std::string ifPrinted;    // the line when the PDF is written
        std::string ifNotPrinted;  // and when it is not
    };
    std::vector<HeldLine> held;
    std::unique_ptr<ProgressLine> progress;  // while a file is rebuilt with its progress shown
};

}  // namespace parcelon
