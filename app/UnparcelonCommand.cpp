// The unparcelon command line.
#include "app/UnparcelonCommand.h"

#include <sys/resource.h>

#include <algorithm>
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
#include "app/PieceCheck.h"
#include "app/PieceGroups.h"
#include "app/RebuildFile.h"

namespace parcelon {
namespace {

constexpr const char* HELP_TEXT =
    "Rebuild files from the pieces that parcelon wrote.\n"
    "\n"
    "unparcelon [options] piece...\n"
    "\n"
    "  -t, --test            check the pieces and the file they rebuild; write nothing\n"
    "  -d, --directory DIR   write rebuilt files into DIR (default: the current directory)\n"
    "  -o, --output FILE     name of the rebuilt file, when the pieces are of one file\n"
    "  -f, --force           replace an existing file\n"
    "      --restore         after a verified rebuild, write again every missing, rejected\n"
    "                        or changed piece, identical to the original, beside the others\n"
    "  -q, --quiet           print errors only\n"
    "  -h, --help            show this help\n"
    "      --version         show the version\n"
    "\n"
    "Any NEEDED distinct good pieces of a file rebuild it. Pieces are found anywhere in\n"
    "the named files (mails, documents, several in one file); files without one are\n"
    "skipped, so a whole folder can be given. For example:\n"
    "\n"
    "  parcelon notes.txt          (writes notes.001 and notes.002)\n"
    "  rm notes.txt notes.001\n"
    "  unparcelon notes.*          (rebuilds notes.txt from notes.002)\n"
    "\n"
    "Exit status: 0 every file was rebuilt (or verified), 1 usage error, 2 a file could\n"
    "not be rebuilt, 3 a rebuilt file could not be written, 4 no piece was found.\n";

struct Options {
    RebuildOptions rebuild;
    std::vector<std::string> pieces;
};

struct UsageError {
    std::string message;
};

// Reads the value of -d/-o: the rest of a short-option cluster, the part after "=", or the next argument.
std::string OptionValue(int argc, char** argv, int& index, std::string_view rest, std::string_view option) {
    if (!rest.empty()) return std::string(rest);
    if (index + 1 >= argc || argv[index + 1][0] == '\0') throw UsageError{"option " + std::string(option) + " needs a value"};
    return argv[++index];
}

// Returns false when the program is to stop at once (help or version shown).
bool ParseOptions(int argc, char** argv, Options& options) {
    bool optionsEnded = false;
    for (int index = 1; index < argc; ++index) {
        const std::string_view arg = argv[index];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            options.pieces.emplace_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (arg.starts_with("--")) {
            const std::size_t eq = arg.find('=');
            const std::string_view name = arg.substr(0, eq);
            const std::string_view inlineValue = eq == std::string_view::npos ? "" : arg.substr(eq + 1);
            if (eq != std::string_view::npos && name != "--directory" && name != "--output")
                throw UsageError{"option " + std::string(name) + " takes no value"};
            if (name == "--test") options.rebuild.testOnly = true;
            else if (name == "--force") options.rebuild.force = true;
            else if (name == "--quiet") options.rebuild.quiet = true;
            else if (name == "--restore") options.rebuild.restore = true;
            else if (name == "--directory" || name == "--output") {
                if (eq != std::string_view::npos && inlineValue.empty())
                    throw UsageError{"option " + std::string(name) + " needs a value"};
                const std::string value = OptionValue(argc, argv, index, inlineValue, name);
                if (name == "--directory") options.rebuild.directory = value;
                else options.rebuild.outputName = value;
            }
            else if (name == "--help") return std::cout << HELP_TEXT, false;
            else if (name == "--version") return std::cout << "unparcelon version 1.0\n", false;
            else throw UsageError{"unknown option " + std::string(name)};
            continue;
        }
        for (std::size_t i = 1; i < arg.size(); ++i) {
            const char letter = arg[i];
            const std::string_view rest = arg.substr(i + 1);
            switch (letter) {
                case 't': options.rebuild.testOnly = true; break;
                case 'f': options.rebuild.force = true; break;
                case 'q': options.rebuild.quiet = true; break;
                case 'h': std::cout << HELP_TEXT; return false;
                case 'd': options.rebuild.directory = OptionValue(argc, argv, index, rest, "-d"); i = arg.size(); break;
                case 'o': options.rebuild.outputName = OptionValue(argc, argv, index, rest, "-o"); i = arg.size(); break;
                default: throw UsageError{"unknown option -" + std::string(1, letter)};
            }
        }
    }
    if (options.pieces.empty()) throw UsageError{"no piece named"};
    if (options.rebuild.testOnly && options.rebuild.restore) throw UsageError{"--restore writes pieces; it cannot go with -t"};
    return true;
}

// Rebuilding from many pieces keeps one file open per piece; allow as many as the system does.
void RaiseOpenFileLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

bool IsSkipped(const PieceCheck& check) { return check.status == PieceStatus::NotAPiece && check.reason == "not a piece"; }

void ShowSkipped(const std::vector<PieceCheck>& checks, bool quiet) {
    if (quiet) return;
    for (const PieceCheck& check : checks)
        if (IsSkipped(check)) std::cout << check.path << ": not a piece, skipped\n";
}

void ShowRejected(const std::vector<PieceCheck>& checks) {
    for (const PieceCheck& check : checks)
        if (check.status != PieceStatus::Good && !IsSkipped(check))
            std::cerr << "unparcelon: " << check.path << ": " << check.reason << "\n";
}

int StatusOf(RebuildOutcome outcome) {
    switch (outcome) {
        case RebuildOutcome::Rebuilt: return UNPARCELON_OK;
        case RebuildOutcome::CannotRebuild: return UNPARCELON_CANNOT_REBUILD;
        case RebuildOutcome::CannotWrite: return UNPARCELON_CANNOT_WRITE;
    }
    return UNPARCELON_CANNOT_REBUILD;
}

bool SameFile(const PieceHeader& a, const PieceHeader& b) {
    return a.fileName == b.fileName && a.fileDigest == b.fileDigest && a.needed == b.needed && a.total == b.total;
}

// The common case, the pieces of one file, reading the pieces it joins only once: their headers are
// checked first and their bodies while they are joined; every other piece is checked in full first.
// Gives nothing when the pieces are not of one file with enough readable headers, or when a joined
// piece fails its checks; it has then shown at most the skipped files (and set skippedShown) and an
// unfinished rebuild, and the caller checks everything in full. Otherwise the outcome and the
// messages are those of the full checks, the rejected pieces reported after the rebuild.
std::optional<int> RunOnePass(const Options& options, const std::vector<NamedFile>& files, bool& skippedShown) {
    std::vector<PieceCheck> checks;
    for (const NamedFile& file : files) std::ranges::move(CheckHeaders(file), std::back_inserter(checks));
    const PieceCheck* first = nullptr;
    for (const PieceCheck& check : checks) {
        if (!check.headerRead && check.status != PieceStatus::NotAPiece) return std::nullopt;
        if (!check.headerRead) continue;
        if (!first) first = &check;
        if (!SameFile(check.header, first->header)) return std::nullopt;
    }
    if (!first) return std::nullopt;

    // The pieces a full check would join, if they are good: the first of each number, lowest numbers first.
    std::map<int, PieceCheck*> firstOfNumber;
    for (PieceCheck& check : checks)
        if (check.headerRead) firstOfNumber.emplace(check.header.pieceNo, &check);
    const auto needed = static_cast<std::size_t>(first->header.needed);
    if (firstOfNumber.size() < needed) return std::nullopt;
    std::vector<PieceCheck*> joined;
    for (const auto& [number, check] : firstOfNumber)
        if (joined.size() < needed) joined.push_back(check);

    // Their data length must be that of the good spare pieces, or any one common length when there are none.
    std::uint64_t dataLength = 0;
    for (PieceCheck& check : checks) {
        if (!check.headerRead || std::find(joined.begin(), joined.end(), &check) != joined.end()) continue;
        const bool inPlace = check.text.offset == 0 && check.text.length == PieceText::TO_THE_END;
        check = CheckPiece(std::move(check));
        // A file read in place that fails may hold its piece among other text: the full checks search it.
        if (check.status != PieceStatus::Good && inPlace) return std::nullopt;
        if (check.status == PieceStatus::Good && dataLength == 0) dataLength = check.dataLength;
    }
    for (PieceCheck* check : joined) {
        check->status = PieceStatus::Good;
        check->dataLength = dataLength;
    }
    std::vector<PieceGroup> groups = GroupPieces(checks);
    if (groups.size() != 1 || groups.front().good.size() < needed ||
        !std::equal(joined.begin(), joined.end(), groups.front().good.begin()))
        return std::nullopt;

    ShowSkipped(checks, options.rebuild.quiet);
    skippedShown = true;
    const std::optional<RebuildOutcome> outcome = RebuildGroupInOnePass(groups.front(), options.rebuild, dataLength);
    if (!outcome) return std::nullopt;
    ShowRejected(checks);
    return StatusOf(*outcome);
}

// Checks every piece in full, then rebuilds each file from its good pieces.
int RunChecked(const Options& options, std::vector<NamedFile>& files, bool skippedShown) {
    std::vector<PieceCheck> checks;
    for (NamedFile& file : files) std::ranges::move(CheckInFull(file), std::back_inserter(checks));
    std::vector<PieceGroup> groups = GroupPieces(checks);

    if (!skippedShown) ShowSkipped(checks, options.rebuild.quiet);
    ShowRejected(checks);
    if (groups.empty()) {
        // Pieces whose headers could not be used are still pieces: their file cannot be rebuilt.
        const bool piecesRejected = std::any_of(checks.begin(), checks.end(), [](const PieceCheck& check) {
            return check.status != PieceStatus::NotAPiece;
        });
        if (piecesRejected) {
            std::cerr << "unparcelon: no usable piece among the named files\n";
            return UNPARCELON_CANNOT_REBUILD;
        }
        std::cerr << "unparcelon: no piece found among the named files\n";
        return UNPARCELON_NO_PIECES;
    }
    if (!options.rebuild.outputName.empty() && groups.size() > 1) {
        std::cerr << "unparcelon: the pieces are of " << groups.size() << " files; -o names only one\n";
        return UNPARCELON_USAGE;
    }
    int status = UNPARCELON_OK;
    // Two different files of one name would end in one output, the second replacing the first.
    std::map<std::string, std::array<byte, 4>> rebuiltFileOfName;
    for (const PieceGroup& group : groups) {
        const std::optional<std::string> name = SafeOutputName(group.header.fileName);
        const auto rebuilt = name ? rebuiltFileOfName.find(*name) : rebuiltFileOfName.end();
        if (rebuilt != rebuiltFileOfName.end() && rebuilt->second != group.header.fileDigest) {
            std::cerr << "unparcelon: " << group.header.fileName << " (FILECRC " << group.header.fileCrcText
                      << "): another file of that name was rebuilt from the pieces; rebuild this one on its own\n";
            status = std::max<int>(status, UNPARCELON_CANNOT_WRITE);
            continue;
        }
        const RebuildOutcome outcome = RebuildGroup(group, options.rebuild);
        if (outcome == RebuildOutcome::Rebuilt && name && !options.rebuild.testOnly)
            rebuiltFileOfName.emplace(*name, group.header.fileDigest);
        status = std::max(status, StatusOf(outcome));
    }
    return status;
}

int Run(const Options& options) {
    RaiseOpenFileLimit();
    std::vector<NamedFile> files = LocateNamedFiles(options.pieces);
    bool skippedShown = false;
    if (!options.rebuild.testOnly && !options.rebuild.restore)
        if (const std::optional<int> status = RunOnePass(options, files, skippedShown)) return *status;
    return RunChecked(options, files, skippedShown);
}

}  // namespace

int UnparcelonMain(int argc, char** argv) {
    try {
        Options options;
        if (!ParseOptions(argc, argv, options)) return UNPARCELON_OK;
        return Run(options);
    } catch (const UsageError& error) {
        std::cerr << "unparcelon: " << error.message << "\nType \"unparcelon --help\" for help.\n";
        return UNPARCELON_USAGE;
    } catch (const std::bad_alloc&) {
        std::cerr << "unparcelon: out of memory\n";
        return UNPARCELON_CANNOT_REBUILD;
    }
}

}  // namespace parcelon
