// SPDX-License-Identifier: MIT
// The parcelon command line: the option rules, the piece counts and the argument loop.
#pragma once

#include <cstdint>
#include <functional>

#include "app/SplitFile.h"
#include "parcelon/piece/PieceCounts.h"

namespace parcelon {

// The number formed by the leading decimal digits of text, saturated to 2147483647.
std::int32_t LeadingNumber(const char* text);

// An argument starting with '-' is an option. One starting with '/' is an option too, unless it
// holds a further '/' or names an existing file: then it is an absolute path.
bool IsOption(const char* argument);

// CountPieces, and the program's check that the counts it splits by hold needed > 0 and
// total >= needed.
PieceCounts ComputeCounts(std::int64_t fileLength, std::int32_t pieceSize, std::int16_t redundancy);

// The settings in force when a file argument is reached.
struct CommandSettings {
    std::int32_t pieceSize = 10000;  // in text lines, at least 10
    std::int16_t redundancy = 50;    // percent, at least 0
};

// Called for every file argument, in order, with the settings in force at it; returns whether the
// file was split.
using FileArgumentHandler = std::function<bool(const char* name, const CommandSettings& settings)>;

// The argument loop with the banner, the help text, the usage messages and the exit statuses; every
// file argument goes to handleFile. Kept apart from the file handling so that the loop can be driven
// without touching files. A file that was not split does not stop the loop; it makes the status 4.
int RunCommandLine(int argc, char** argv, const FileArgumentHandler& handleFile);

// Sizes, counts, announces and splits one file argument; returns whether every piece was written.
// A base name that a FILENAME line cannot hold (a byte below 0x20, or 0x7F) is refused first, with
// its control bytes shown as \xHH. The work is spread over the pool (borrowed) when there is one.
// midRun is for tests that must change the input during the run.
bool SplitFileArgument(const char* name, const CommandSettings& settings, WorkerPool* pool = nullptr,
                       const MidRun& midRun = {});

// The whole program: RunCommandLine with SplitFileArgument and one pool of threads for the run;
// returns the exit status. SIGXFSZ is ignored, so that a file size limit shows as the write error
// it is.
int ParcelonMain(int argc, char** argv);

}  // namespace parcelon
