// SPDX-License-Identifier: MIT
// Writing the text pieces of a buffer to sinks the caller gives: byte for byte the piece files that
// the parcelon program writes for the same bytes, name and counts, without touching any file.
#pragma once

#include <functional>
#include <iosfwd>
#include <span>
#include <string>
#include <vector>

#include "parcelon/share/Misc.h"
#include "parcelon/stream/BufferedTransformation.h"

namespace parcelon {

// What a set of pieces is made for: the FILENAME field (parcelon writes BaseName() of the file's
// path) and the counts, any `needed` of the `total` pieces rebuilding the input.
struct PieceSetOptions {
    std::string baseName;
    int needed = 1;
    int total = 2;
};

// Where the text of piece pieceNumber (1..total) goes: a sink borrowed for the duration of the call,
// or null for a piece that is not wanted. Called once per piece, in order, before anything is
// written.
using PieceSinkChooser = std::function<BufferedTransformation*(int pieceNumber)>;
// The same for standard streams, borrowed likewise.
using PieceStreamChooser = std::function<std::ostream*(int pieceNumber)>;

// Writes every wanted piece of input into its sink: the four header lines, the piece data in Base64
// lines of 72 characters, the end line, every line ended by CR LF, and then finishes the sink. The
// input is read twice (the checksums come first, in the header), so a sink receives its piece
// as one stream from its first byte to its last. The pieces do not depend on which others are
// written. Throws std::invalid_argument unless 1 <= needed <= total <= MAX_PIECES and the name is at
// most 255 characters without a line end; what a sink throws passes through.
void WritePieces(std::span<const byte> input, const PieceSetOptions& options, const PieceSinkChooser& sinkFor);
// As WritePieces, into standard streams; each stream is flushed at the end of its piece, and its
// state tells whether writing failed.
void WritePiecesToStreams(std::span<const byte> input, const PieceSetOptions& options,
                          const PieceStreamChooser& streamFor);
// Every piece as text, piece 1 first.
std::vector<std::string> PieceTexts(std::span<const byte> input, const PieceSetOptions& options);

}  // namespace parcelon
