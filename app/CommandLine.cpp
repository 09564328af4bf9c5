// SPDX-License-Identifier: MIT
// The parcelon command line and its messages.
#include "app/CommandLine.h"

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <limits>
#include <new>
#include <string>

#include "app/ConsoleErrors.h"
#include "app/EscapedText.h"
#include "app/FileWriting.h"
#include "app/RunThreads.h"
#include "app/SplitFile.h"
#include "parcelon/piece/PieceFormat.h"
#include "parcelon/share/Misc.h"

namespace parcelon {
namespace {

constexpr const char* HELP_TEXT =
    "Parcelon file into redundant pieces and encode pieces in BASE64.\n"
    "\n"
    "parcelon [-s piecesize] [-r redundancy] filename [filenames]\n"
    "\n"
    "  filename      name of the file to be split\n"
    "  piecesize     maximum size of each piece in lines, default = 10000\n"
    "  redundancy    redundancy as a percentage, default = 50\n"
    "\n"
    "For example:\n"
    "\n"
    "  parcelon -s 50000 -r 100 foo.bar\n"
    "\n"
    "  This will split the file foo.bar into pieces of 50000 lines each with 100%\n"
    "  redundancy, so half of the pieces will allow reconstrunction of the file.\n"
    "\n"
    "  All the pieces will be in the current directory, with extension .xyz,\n"
    "  where xyz is the piece number.  If other files with the same names exist,\n"
    "  they will be overwritten.\n"
    "\n";

constexpr int STATUS_OK = 0, STATUS_USAGE = 1, STATUS_PIECE_SIZE = 2, STATUS_REDUNDANCY = 3, STATUS_NOT_SPLIT = 4;
constexpr int STATUS_OUT_OF_MEMORY = -2, STATUS_UNEXPECTED = -3;

// Thrown to end the argument loop with a usage message and status.
struct UsageError {
    const char* message;
    int status;
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsControlByte(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

// A FILENAME line ends at the first line end, so a name holding any control byte cannot be stored.
bool StorableInPiece(const std::string& baseName) { return std::ranges::none_of(baseName, IsControlByte); }

bool FileExists(const char* name) {
    struct stat st{};
    return ::stat(name, &st) == 0;
}

// The value argument of -s or -r: it must exist and start with a digit.
std::int32_t OptionValue(int argc, char** argv, int& index) {
    ++index;
    if (index >= argc || !IsDigit(argv[index][0])) throw UsageError{"Invalid command line argument.  ", STATUS_USAGE};
    return LeadingNumber(argv[index]);
}

// Applies one option; returns false when the help text ends the program.
bool HandleOption(int argc, char** argv, int& index, CommandSettings& settings) {
    switch (argv[index][1]) {
        case 'h':
            std::cout << HELP_TEXT << std::flush;
            return false;
        case 's': {
            const std::int32_t value = OptionValue(argc, argv, index);
            if (value < 10) throw UsageError{"Piecesize must be at least 10.  ", STATUS_PIECE_SIZE};
            settings.pieceSize = value;
            return true;
        }
        case 'r': {
            // Held in 16 bits: the low 16 bits of the number read, so 40000 turns negative.
            const auto value = static_cast<std::int16_t>(static_cast<std::uint16_t>(OptionValue(argc, argv, index)));
            if (value < 0) throw UsageError{"Redundancy must at at least 0.  ", STATUS_REDUNDANCY};
            settings.redundancy = value;
            return true;
        }
        default:
            throw UsageError{"Invalid command line argument.  ", STATUS_USAGE};
    }
}

int RunArguments(int argc, char** argv, const char* programName, const FileArgumentHandler& handleFile) {
    std::cout << "Parcelon version 1.0\n\n";
    CommandSettings settings;
    bool fileSeen = false, fileFailed = false;
    for (int index = 1; index < argc; ++index) {
        const char* argument = argv[index];
        if (IsOption(argument)) {
            // The help text ends the run; the files before it count all the same.
            if (!HandleOption(argc, argv, index, settings)) return fileFailed ? STATUS_NOT_SPLIT : STATUS_OK;
        } else {
            fileSeen = true;
            if (!handleFile(argument, settings)) fileFailed = true;
        }
    }
    if (fileFailed) return STATUS_NOT_SPLIT;
    if (!fileSeen) {
        std::cerr << "Missing filename.  Type \"" << programName << " -h\" for help.\n";
        return STATUS_USAGE;
    }
    return STATUS_OK;
}

}  // namespace

std::int32_t LeadingNumber(const char* text) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
    std::int64_t value = 0;
    for (; IsDigit(*text); ++text) value = std::min(kMax, value * 10 + (*text - '0'));
    return static_cast<std::int32_t>(value);
}

bool IsOption(const char* argument) {
    if (argument[0] == '-') return true;
    if (argument[0] != '/') return false;
    return std::strchr(argument + 1, '/') == nullptr && !FileExists(argument);
}

PieceCounts ComputeCounts(std::int64_t fileLength, std::int32_t pieceSize, std::int16_t redundancy) {
    const PieceCounts counts = CountPieces(fileLength, pieceSize, redundancy);
    // The line this check has always named in its message.
    constexpr int COUNTS_CHECK_LINE = 160;
    Check(counts.needed > 0 && counts.total >= counts.needed, "needed > 0 && total >= needed", "PARCELON", COUNTS_CHECK_LINE);
    return counts;
}

bool SplitFileArgument(const char* name, const CommandSettings& settings, WorkerPool* pool, const MidRun& midRun) {
    // An empty name has no base name; it is an open error like any name that is no file.
    if (*name != '\0' && !StorableInPiece(BaseName(name))) {
        std::cerr << "Error: file name " << EscapeText(name, EscapeStyle::Console) << " cannot be stored in a piece.\n";
        return false;
    }
    const SplitInput input(name);
    if (!input.IsOpen()) {
        std::cerr << "Error opening " << name << ".\n";
        return false;
    }
    if (!input.IsRegular()) {  // a directory, a FIFO, a device or a socket
        std::cerr << "Error opening " << name << ": not a regular file.\n";
        return false;
    }
    const off_t length = input.Length();
    const PieceCounts counts = ComputeCounts(length, settings.pieceSize, settings.redundancy);
    std::cout << "Splitting file " << name << std::endl;
    std::cout << " into " << counts.total << " pieces with " << counts.needed << " pieces needed for reconstruction."
              << std::endl;
    return SplitFile(counts.total, counts.needed, name, input, pool, midRun);
}

int ParcelonMain(int argc, char** argv) {
    RaiseOpenFileLimit();
    PrepareFileWriting();
    KeepFreedBuffers();
    // One pool for the whole run, sized by the cores the process may use; it starts its threads
    // only for a file large enough to want them.
    const std::unique_ptr<WorkerPool> pool = MakeRunPool(DefaultWorkerCount());
    const int status = RunCommandLine(argc, argv, [&pool](const char* name, const CommandSettings& settings) {
        return SplitFileArgument(name, settings, pool.get());
    });
    // Announcements or errors lost on the way to the console (a full disk, a closed pipe) fail a run
    // that would have succeeded, once every file has been handled.
    return status == STATUS_OK && FlushConsole().Any() ? STATUS_NOT_SPLIT : status;
}

int RunCommandLine(int argc, char** argv, const FileArgumentHandler& handleFile) {
    const char* programName = argc > 0 && argv[0] ? argv[0] : "parcelon";
    try {
        try {
            return RunArguments(argc, argv, programName, handleFile);
        } catch (const UsageError& error) {
            std::cout << std::flush;
            std::cerr << error.message << "Type \"" << programName << " -h\" for help.\n";
            return error.status;
        }
    } catch (const std::bad_alloc&) {
        std::cerr << "Out of memory." << std::endl;
        return STATUS_OUT_OF_MEMORY;
    } catch (...) {
        std::cerr << "Unexpected exception." << std::endl;
        return STATUS_UNEXPECTED;
    }
}

}  // namespace parcelon
