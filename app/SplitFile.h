// The dispersal run: one input file becomes `total` piece files, any `needed` of which rebuild it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace parcelon {

// Writes the piece files of fileName into the current directory, with progress on standard output
// and one line on standard error for each failure. Returns normally after every file error; only an
// out-of-memory condition leaves by an exception.
void SplitFile(std::int64_t total, std::int64_t needed, const char* fileName);

// What WritePieceSet writes: the pieces of inputFile for the given counts, each piece k into the file
// pieceFile(k) names, or not at all when that name is empty. The pieces do not depend on which
// others are written. A file that was checked or created through a descriptor is used through it
// and never opened again by name: inputDescriptor, when not -1, is read from the start instead of
// inputFile; pieceDescriptor, when set, replaces pieceFile and gives the open file of piece k, or -1
// for a piece not written. Both descriptors are borrowed for the call.
struct PieceSetRequest {
    const char* inputFile;
    std::string baseName;  // the FILENAME field
    int needed;
    int total;
    std::function<std::string(int)> pieceFile;
    bool showProgress;
    int inputDescriptor = -1;
    std::function<int(int)> pieceDescriptor = {};
};

// Both passes over the input and every wanted piece file, complete. Throws OpenErr and ReadErr for
// the input and WriteErr for the pieces.
void WritePieceSet(const PieceSetRequest& request);

}  // namespace parcelon
