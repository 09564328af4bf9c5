// Rebuilding one file from its pieces into a verified output, and restoring its lost pieces.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "app/PieceGroups.h"

namespace parcelon {

struct RebuildOptions {
    bool testOnly = false;            // check only, write nothing
    bool force = false;               // replace an existing output file
    bool quiet = false;               // no progress and no success lines
    bool restore = false;             // write again the pieces that were missing or rejected
    std::filesystem::path directory;  // where rebuilt files go; empty for the current directory
    std::string outputName;           // replaces FILENAME when not empty
};

enum class RebuildOutcome { Rebuilt, CannotRebuild, CannotWrite };

// The last path component of FILENAME, or nothing when it is empty, "." or "..", or holds a
// control character: a name from outside must not choose where a file is written.
std::optional<std::string> SafeOutputName(const std::string& fileName);

// Rebuilds the group's file through the Base64 decoder and the parcelon join into a temporary file
// beside the output, checks its CRC-32 against FILECRC and only then moves it to its name. On every
// failure nothing is left behind. Reports on standard output and standard error itself.
RebuildOutcome RebuildGroup(const PieceGroup& group, const RebuildOptions& options);

// RebuildGroup for a group whose first `needed` good pieces were checked by CheckPieceHeader alone
// and marked good: they are checked as CheckPiece would while they stream into the join, so each is
// read once, and their checks are completed. They must all have the same data length, dataLength
// unless that is 0. Returns nothing, having written nothing, when one of them fails; the caller then
// checks every piece in full and rebuilds as usual. Not for -t or --restore.
std::optional<RebuildOutcome> RebuildGroupInOnePass(const PieceGroup& group, const RebuildOptions& options,
                                                    std::uint64_t dataLength);

}  // namespace parcelon
