// SPDX-License-Identifier: MIT
// The unparcelon command line.
#include "app/UnparcelonCommand.h"

#include <getopt.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <array>
#include <iterator>
#include <iostream>
#include <map>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/CollectPieces.h"
#include "app/ConsoleErrors.h"
#include "app/FileOutcome.h"
#include "app/FileWriting.h"
#include "app/OutputNames.h"
#include "parcelon/piece/KeptPieces.h"
#include "parcelon/piece/PieceCheck.h"
#include "app/PieceFolders.h"
#include "app/PrintFormOutput.h"
#include "parcelon/piece/PieceGroups.h"
#include "app/RebuildFile.h"
#include "app/RunReport.h"
#include "app/RunThreads.h"
#include "app/ScanReader.h"
#include "app/SpreadPrintForms.h"
#include "app/StandardInput.h"
#include "parcelon/files/OutputFolder.h"
#include "parcelon/share/ParallelThresholds.h"
#include "parcelon/share/Workers.h"

namespace parcelon {
namespace {

constexpr const char* HELP_TEXT =
    "Rebuild files from the pieces that parcelon wrote.\n"
    "\n"
    "unparcelon [options] piece...\n"
    "\n"
    "  -                     read pieces from standard input (a pipe, a clipboard)\n"
    "  -t, --test            check the pieces and the file they rebuild; write nothing\n"
    "                        (with --restore: nothing but the pieces)\n"
    "  -d, --directory DIR   write rebuilt files into DIR (default: the current directory)\n"
    "  -o, --output FILE     name of the rebuilt file, when the pieces are of one file\n"
    "  -f, --force           replace an existing file\n"
    "  -r, --recursive       in a named directory, read the directories below it too\n"
    "      --print FILE.pdf  check the pieces as -t does and write into FILE.pdf the print\n"
    "                        form of every piece of each verified file, made for paper\n"
    "                        and OCR (scans of it rebuild the file); nothing else\n"
    "      --restore         after a verified rebuild, write again every missing, rejected\n"
    "                        or changed piece, identical to the original, beside the others;\n"
    "                        an existing file is compared, not replaced: the pieces are\n"
    "                        restored only when it holds the same bytes\n"
    "  -j, --jobs N          use N threads (1: one; 0: every core this run may use;\n"
    "                        at most 64; default: the cores it may use, at most 16)\n"
    "      --json            write one JSON line per file to standard output, and\n"
    "                        everything else to standard error\n"
    "  -q, --quiet           print errors only\n"
    "  -h, --help            show this help\n"
    "      --version         show the version\n"
    "\n"
    "Any NEEDED distinct good pieces of a file rebuild it. Pieces are found anywhere in\n"
    "the named files (mails, documents, several in one file); files without one are\n"
    "skipped. A directory stands for the files in it, without following links and\n"
    "without listing those that hold no piece. For example:\n"
    "\n"
    "  parcelon notes.txt          (writes notes.001 and notes.002)\n"
    "  rm notes.txt notes.001\n"
    "  unparcelon notes.*          (rebuilds notes.txt from notes.002)\n"
    "\n"
    "Exit status: 0 every file was rebuilt (or verified), 1 usage error, 2 a file could\n"
    "not be rebuilt, 3 a rebuilt file or piece could not be written (or --restore found\n"
    "another version at the file's name, or the report was lost), 4 no piece was found,\n"
    "5 a named file, or a file in a named directory, could not be read.\n";

// What the command line asks for: a run over the named pieces, or only the help or the version.
enum class Action { Run, ShowHelp, ShowVersion };

struct Options {
    Action action = Action::Run;
    RebuildOptions rebuild;
    std::vector<std::string> pieces;
    std::optional<int> jobs;  // -j; DefaultWorkerCount() when absent
    bool json = false;        // --json: one JSON line per file on standard output
    bool recursive = false;   // -r: the folders below named folders too
    std::string print;        // --print: the PDF of the print forms; empty without it
};

// A usage error that unparcelon finds itself, in a value or among the options given: what to say.
struct UsageError {
    std::string message;
};

// getopt_long has shown why it refused an argument; only the hint is left to show.
struct RefusedByGetopt {};

// What getopt_long returns for the long options without a short one.
enum LongOnlyOption : int { RESTORE_OPTION = 256, VERSION_OPTION, JSON_OPTION, PRINT_OPTION };

constexpr const char* SHORT_OPTIONS = "td:o:fj:qhr";
constexpr option LONG_OPTIONS[] = {
    {"test", no_argument, nullptr, 't'},
    {"directory", required_argument, nullptr, 'd'},
    {"output", required_argument, nullptr, 'o'},
    {"force", no_argument, nullptr, 'f'},
    {"restore", no_argument, nullptr, RESTORE_OPTION},
    {"print", required_argument, nullptr, PRINT_OPTION},
    {"json", no_argument, nullptr, JSON_OPTION},
    {"recursive", no_argument, nullptr, 'r'},
    {"jobs", required_argument, nullptr, 'j'},
    {"quiet", no_argument, nullptr, 'q'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, VERSION_OPTION},
    {nullptr, 0, nullptr, 0},
};

// An empty name given to -d or -o ("-o ''", "--output=") would mean the current directory or
// nothing at all, never what was meant.
std::string NonEmptyValue(const char* value, const char* option) {
    if (*value == '\0') throw UsageError{"option " + std::string(option) + " needs a value"};
    return value;
}

// The value of -j: 0 to MAX_WORKERS, in decimal digits only.
int JobCount(const std::string& value) {
    const bool digits = !value.empty() && value.size() <= 3 && std::ranges::all_of(value, [](char c) { return c >= '0' && c <= '9'; });
    const int count = digits ? std::stoi(value) : -1;
    if (count < 0 || count > MAX_WORKERS)
        throw UsageError{"-j takes a thread count from 0 to " + std::to_string(MAX_WORKERS) + ", not \"" + value + "\""};
    return count;
}

// Standard input can be read only once, and --restore writes pieces beside the named ones, which
// pieces read from a pipe do not have.
void RefuseStandardInputMisuse(const Options& options) {
    const auto named = std::ranges::count(options.pieces, std::string(STANDARD_INPUT_OPERAND));
    if (named > 1) throw UsageError{"standard input (-) can be named only once"};
    if (named == 1 && options.rebuild.restore)
        throw UsageError{"--restore writes pieces beside the named ones; it cannot restore pieces read from standard input (-)"};
}

Options OnlyShowing(Action action) {
    Options options;
    options.action = action;
    return options;
}

// Stops at the first --help or --version, which leave nothing else to do. getopt_long takes the
// options from anywhere among the pieces unless POSIXLY_CORRECT is set, and moves the pieces to the
// end of argv.
Options ParseOptions(int argc, char** argv) {
    Options options;
    // The parser runs more than once in a process (the tests, the fuzz target): 0 makes glibc start
    // over in full, reading POSIXLY_CORRECT again, where 1 would keep the state of the last parse.
    optind = 0;
    opterr = 1;
    for (int option; (option = ::getopt_long(argc, argv, SHORT_OPTIONS, LONG_OPTIONS, nullptr)) != -1;) {
        switch (option) {
            case 't': options.rebuild.testOnly = true; break;
            case 'f': options.rebuild.force = true; break;
            case 'q': options.rebuild.quiet = true; break;
            case 'r': options.recursive = true; break;
            case RESTORE_OPTION: options.rebuild.restore = true; break;
            case JSON_OPTION: options.json = true; break;
            case PRINT_OPTION:
                options.print = NonEmptyValue(optarg, "--print");
                options.rebuild.testOnly = true;
                break;
            case 'd': options.rebuild.directory = NonEmptyValue(optarg, "-d/--directory"); break;
            case 'o': options.rebuild.outputName = NonEmptyValue(optarg, "-o/--output"); break;
            case 'j': options.jobs = JobCount(optarg); break;
            case 'h': return OnlyShowing(Action::ShowHelp);
            case VERSION_OPTION: return OnlyShowing(Action::ShowVersion);
            default: throw RefusedByGetopt{};
        }
    }
    for (int index = optind; index < argc; ++index) options.pieces.emplace_back(argv[index]);
    if (options.pieces.empty()) throw UsageError{"no piece named"};
    RefuseStandardInputMisuse(options);
    if (!options.print.empty() && options.rebuild.restore)
        throw UsageError{"--print writes the print forms alone; it cannot be given with --restore"};
    return options;
}

// Skipped files are no failure: only a named file that cannot be read makes the run fail for itself.
bool AnyUnreadable(const std::vector<PieceCheck>& checks) {
    return std::ranges::any_of(checks, [](const PieceCheck& check) { return check.status == PieceStatus::Unreadable; });
}

int StatusOf(RebuildOutcome outcome) {
    switch (outcome) {
        case RebuildOutcome::Rebuilt: return UNPARCELON_OK;
        case RebuildOutcome::CannotRebuild: return UNPARCELON_CANNOT_REBUILD;
        case RebuildOutcome::CannotWrite: return UNPARCELON_CANNOT_WRITE;
    }
    return UNPARCELON_CANNOT_REBUILD;
}

// The rejected pieces, each on a line, and the copies of pieces already read, those of other files
// and those the search of one file dropped, on one line.
void ReportRejectedAndCopies(const std::vector<PieceCheck>& checks, RunReport& report) {
    report.RejectedPieces(checks);
    std::size_t copies = 0;
    for (const PieceCheck& check : checks) copies += CopiesOf(check);
    report.CopiesPassedOver(copies);
}

// Files read only up to the most pieces a search keeps say so.
void ReportPiecesLeftOut(const std::vector<NamedFile>& files, RunReport& report) {
    for (const NamedFile& file : files)
        if (file.located.piecesLeftOut) report.PiecesLeftOut(file.path, KeptPieces::MOST);
}

// The header checks of every piece, when they are all of one file: nothing otherwise, or when a
// file that may be a piece has no readable header or a header that rejects its piece.
std::optional<std::vector<PieceCheck>> HeadersOfOneFile(const std::vector<NamedFile>& files, WorkerPool* pool) {
    // Each file is read on its own, and its checks are taken in the files' order.
    std::vector<std::vector<PieceCheck>> perFile(files.size());
    ForEachIndex(files.size() >= parallel::FILES_APART ? pool : nullptr, files.size(),
                 [&](std::size_t i) { perFile[i] = CheckHeaders(files[i]); });
    std::vector<PieceCheck> checks;
    for (std::vector<PieceCheck>& fileChecks : perFile) std::ranges::move(fileChecks, std::back_inserter(checks));
    const PieceCheck* first = nullptr;
    for (const PieceCheck& check : checks) {
        if (check.status != PieceStatus::NotAPiece) return std::nullopt;
        if (!check.headerRead) continue;
        if (!first) first = &check;
        if (!SameFile(check.header, first->header)) return std::nullopt;
    }
    if (!first) return std::nullopt;
    return checks;
}

// The pieces a full check would join, if they are good: the first of each number, lowest numbers
// first; nothing when there are fewer than needed numbers.
std::optional<std::vector<const PieceCheck*>> PiecesToJoin(const std::vector<PieceCheck>& checks) {
    std::map<int, const PieceCheck*> firstOfNumber;
    const PieceCheck* first = nullptr;
    for (const PieceCheck& check : checks) {
        if (!check.headerRead) continue;
        if (!first) first = &check;
        firstOfNumber.emplace(check.header.pieceNo, &check);
    }
    const auto needed = static_cast<std::size_t>(first->header.needed);
    if (firstOfNumber.size() < needed) return std::nullopt;
    std::vector<const PieceCheck*> joined;
    for (const auto& [number, check] : firstOfNumber)
        if (joined.size() < needed) joined.push_back(check);
    return joined;
}

// Checks in full every piece that is not joined. Their data length must be that of the good spare
// pieces, or any one common length when there are none. Nothing when a file read in place fails:
// it may hold its piece among other text, and only the full checks search it.
std::optional<std::uint64_t> CheckSparePieces(std::vector<PieceCheck>& checks, const std::vector<const PieceCheck*>& joined,
                                              WorkerPool* pool) {
    std::vector<PieceCheck*> spare;
    for (PieceCheck& check : checks)
        if (check.headerRead && std::ranges::find(joined, &check) == joined.end()) spare.push_back(&check);
    // The checks share nothing but their pieces' open files, which they read at offsets of their own.
    ForEachIndex(pool, spare.size(), [&](std::size_t i) { *spare[i] = CheckPiece(std::move(*spare[i])); });
    std::uint64_t dataLength = 0;
    for (const PieceCheck* check : spare) {
        const bool inPlace = check->text.offset == 0 && check->text.length == PieceText::TO_THE_END;
        if (check->status != PieceStatus::Good && inPlace) return std::nullopt;
        if (check->status == PieceStatus::Good && dataLength == 0) dataLength = check->dataLength;
    }
    return dataLength;
}

// The common case, the pieces of one file, reading the pieces it joins only once: their headers are
// checked first and their bodies while they are joined; every other piece is checked in full first.
// Falls back when the pieces are not of one file with enough readable headers, or when a joined
// piece fails its checks; it has then shown at most the skipped files and an unfinished rebuild, and
// the caller checks everything in full. Otherwise the outcome and the messages are those of the full
// checks, the rejected pieces reported after the rebuild.
OnePassResult RunOnePass(const Options& options, const std::vector<NamedFile>& files, RunReport& report) {
    std::optional<std::vector<PieceCheck>> checks = HeadersOfOneFile(files, options.rebuild.pool);
    if (!checks) return OnePassResult::FallBack();
    const std::optional<std::vector<const PieceCheck*>> joined = PiecesToJoin(*checks);
    if (!joined) return OnePassResult::FallBack();
    const std::optional<std::uint64_t> dataLength = CheckSparePieces(*checks, *joined, options.rebuild.pool);
    if (!dataLength) return OnePassResult::FallBack();

    std::vector<PieceGroup> groups = GroupPieces(*checks, JoinedPieces{*joined, *dataLength});
    if (groups.size() != 1 || groups.front().good.size() < joined->size() ||
        !std::equal(joined->begin(), joined->end(), groups.front().good.begin()))
        return OnePassResult::FallBack();

    report.SkippedFiles(*checks);
    ReportPiecesLeftOut(files, report);
    const OnePassResult result = RebuildGroupInOnePass(groups.front(), options.rebuild, *dataLength, report);
    if (!result.fellBack) ReportRejectedAndCopies(*checks, report);
    return result;
}

// With no group to rebuild: pieces whose headers could not be used are still pieces, and their file
// cannot be rebuilt; without any, nothing was a piece.
int NothingToRebuild(const std::vector<PieceCheck>& checks, RunReport& report) {
    const bool piecesRejected = std::ranges::any_of(checks, [](const PieceCheck& check) {
        return check.status != PieceStatus::NotAPiece && check.status != PieceStatus::Unreadable;
    });
    if (piecesRejected) {
        report.Error("no usable piece among the named files");
        return UNPARCELON_CANNOT_REBUILD;
    }
    report.Error("no piece found among the named files");
    return AnyUnreadable(checks) ? UNPARCELON_UNREADABLE : UNPARCELON_NO_PIECES;
}

// Rebuilds each group in turn. Two different files of one name would end in one output, the second
// replacing the first: the second is refused.
int RebuildEachGroup(const std::vector<PieceGroup>& groups, const RebuildOptions& options, RunReport& report) {
    int status = UNPARCELON_OK;
    std::map<std::string, std::array<byte, 4>> rebuiltFileOfName;
    for (const PieceGroup& group : groups) {
        const std::optional<std::string> name = SafeOutputName(group.header.fileName);
        const auto rebuilt = name ? rebuiltFileOfName.find(*name) : rebuiltFileOfName.end();
        if (rebuilt != rebuiltFileOfName.end() && rebuilt->second != group.header.fileDigest) {
            FileOutcome refused(group);
            refused.verdict = Verdict::NotWritten;
            refused.reason = group.header.fileName + " (FILECRC " + group.header.fileCrcText +
                             "): another file of that name was rebuilt from the pieces; rebuild this one on its own";
            report.Error(refused.reason);
            report.FileDone(refused);
            status = MoreSevereStatus(status, UNPARCELON_CANNOT_WRITE);
            continue;
        }
        const RebuildOutcome outcome = RebuildGroup(group, options, report);
        if (outcome == RebuildOutcome::Rebuilt && name && !options.testOnly)
            rebuiltFileOfName.emplace(*name, group.header.fileDigest);
        status = MoreSevereStatus(status, StatusOf(outcome));
    }
    return status;
}

// Checks every piece in full, then rebuilds each file from its good pieces.
int RunChecked(const Options& options, std::vector<NamedFile>& files, RunReport& report) {
    std::vector<PieceCheck> checks;
    // Every file is checked on its own, on the workers, and the checks are taken in the files' order.
    std::vector<std::vector<PieceCheck>> perFile(files.size());
    ForEachIndex(options.rebuild.pool, files.size(), [&](std::size_t i) { perFile[i] = CheckInFull(files[i]); });
    for (std::vector<PieceCheck>& fileChecks : perFile) std::ranges::move(fileChecks, std::back_inserter(checks));
    const std::vector<PieceGroup> groups = GroupPieces(checks);

    report.SkippedFiles(checks);
    ReportPiecesLeftOut(files, report);
    ReportRejectedAndCopies(checks, report);
    if (groups.empty()) return NothingToRebuild(checks, report);
    if (!options.rebuild.outputName.empty() && groups.size() > 1) {
        report.Error("the pieces are of " + std::to_string(groups.size()) + " files; -o names only one");
        return UNPARCELON_USAGE;
    }
    const int status = RebuildEachGroup(groups, options.rebuild, report);
    return AnyUnreadable(checks) ? MoreSevereStatus(status, UNPARCELON_UNREADABLE) : status;
}

// --print: the checks of -t, and the print forms of every verified file into one PDF, which gets its
// name only once complete; 3 when it cannot be written.
int RunPrinting(Options& options, std::vector<NamedFile>& files, RunReport& report) {
    std::string error;
    const std::unique_ptr<PrintFormOutput> print = PrintFormOutput::Open(options.print, options.rebuild.force, error);
    if (!print) {
        report.Error(error);
        return UNPARCELON_CANNOT_WRITE;
    }
    options.rebuild.print = print.get();
    report.HoldJsonUntilPrinted();
    const int status = RunChecked(options, files, report);
    if (print->Empty()) {
        report.PrintFinished(false);
        return status;
    }
    if (!print->Finish(error)) {
        report.Error(error);
        report.PrintFinished(false);
        return MoreSevereStatus(status, UNPARCELON_CANNOT_WRITE);
    }
    report.PrintFinished(true);
    return status;
}

// Collects the pieces, then rebuilds in one pass where it can and after the full checks otherwise.
int Run(Options options, RunReport& report) {
    // One pool for the whole run; it starts its threads only when work wants them.
    const std::unique_ptr<WorkerPool> pool = MakeRunPool(options.jobs ? WorkerCountFor(*options.jobs) : DefaultWorkerCount());
    options.rebuild.pool = pool.get();
    RaiseOpenFileLimit();
    // Each named piece keeps a descriptor, opened on the pool's threads; the output and the
    // folders take a few more.
    ReserveDescriptors(options.pieces.size() + 16);
    PrepareFileWriting();
    NamedFiles named = LocateNamedFiles(options.pieces, options.recursive, pool.get());
    ReadScans(named.files, pool.get(), report);
    std::vector<PageSummary> pages = SummarisePages(named.files, pool.get());
    ReadSpreadPrintForms(named.files, pages);
    report.Pages(std::move(pages));
    for (const std::string& folder : named.foldersOnly) report.FoldersOnly(folder);
    std::vector<NamedFile>& files = named.files;
    if (!options.print.empty()) return RunPrinting(options, files, report);
    if (!options.rebuild.testOnly && !options.rebuild.restore) {
        const OnePassResult onePass = RunOnePass(options, files, report);
        if (!onePass.fellBack) return StatusOf(onePass.outcome);
    }
    if (!options.rebuild.restore) return RunChecked(options, files, report);
    // The folders that pieces are restored into are those the pieces were read from, held from now on.
    std::vector<std::string> paths;
    for (const NamedFile& file : files) paths.push_back(file.path);
    const PieceFolders folders = PieceFolders::Open(paths);
    options.rebuild.pieceFolders = &folders;
    return RunChecked(options, files, report);
}

}  // namespace

int MoreSevereStatus(int a, int b) {
    constexpr int order[] = {UNPARCELON_USAGE, UNPARCELON_CANNOT_WRITE, UNPARCELON_CANNOT_REBUILD, UNPARCELON_UNREADABLE,
                             UNPARCELON_NO_PIECES};
    for (const int status : order)
        if (a == status || b == status) return status;
    return UNPARCELON_OK;
}

namespace {

// The width of the terminal on standard output or, failing that, standard error.
std::size_t TerminalColumns() {
    for (const int fd : {STDOUT_FILENO, STDERR_FILENO}) {
        winsize size{};
        if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col != 0) return size.ws_col;
    }
    return 80;
}

ConsoleTraits ThisConsole() {
    ConsoleTraits console;
    console.outIsTerminal = ::isatty(STDOUT_FILENO) == 1;
    console.errIsTerminal = ::isatty(STDERR_FILENO) == 1;
    console.columns = TerminalColumns();
    return console;
}

int RunCommand(int argc, char** argv, RunReport& report) {
    try {
        const Options options = ParseOptions(argc, argv);
        switch (options.action) {
            case Action::ShowHelp: report.Help(HELP_TEXT); return UNPARCELON_OK;
            case Action::ShowVersion: report.Version(); return UNPARCELON_OK;
            case Action::Run: break;
        }
        if (options.rebuild.quiet) report.ShowErrorsOnly();
        if (options.json) report.WriteJson();
        return Run(options, report);
    } catch (const UsageError& error) {
        report.UsageError(error.message);
        return UNPARCELON_USAGE;
    } catch (const RefusedByGetopt&) {
        report.UsageHint();
        return UNPARCELON_USAGE;
    } catch (const std::bad_alloc&) {
        report.OutOfMemory();
        return UNPARCELON_CANNOT_REBUILD;
    }
}

// A report that did not reach its reader (a full disk, a closed pipe) fails the run: a script must
// not take a lost --json line for success. Standard error says so when it still works.
int WithConsoleLoss(int status, RunReport& report) {
    ConsoleLoss loss = FlushConsole();
    if (loss.out && !loss.err) {
        report.Error("error writing standard output");
        loss.err = FlushConsole().err;
    }
    return loss.Any() ? MoreSevereStatus(status, UNPARCELON_CANNOT_WRITE) : status;
}

}  // namespace

int UnparcelonMain(int argc, char** argv) {
    // A closed pipe on standard output is then a write error like a full disk, which the status
    // reports, instead of a signal that ends the run in the middle of a rebuild.
    ::signal(SIGPIPE, SIG_IGN);
    RunReport report(std::cout, std::cerr, ThisConsole());
    const int status = RunCommand(argc, argv, report);
    return WithConsoleLoss(status, report);
}

}  // namespace parcelon
