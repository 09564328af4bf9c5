// The dispersal run: one input file becomes `total` piece files, any `needed` of which rebuild it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace parcelon {

// Writes the piece files of fileName into the current directory, with progress on standard output
// and one line on standard error for each failure. Returns whether every piece was written, also
// after a file error; only an out-of-memory condition leaves by an exception.
bool SplitFile(std::int64_t total, std::int64_t needed, const char* fileName);

// What WritePieceSet writes: the pieces of inputFile for the given counts, each piece k into the file
// pieceFile(k) names, or not at all when that name is empty. The pieces do not depend on which
// others are written.
struct PieceSetRequest {
    const char* inputFile;
    std::string baseName;  // the FILENAME field
    int needed;
    int total;
    std::function<std::string(int)> pieceFile;
    bool showProgress;
};

// Both passes over the input and every wanted piece file, complete. Throws OpenErr and ReadErr for
// the input and WriteErr for the pieces.
void WritePieceSet(const PieceSetRequest& request);

}  // namespace parcelon
