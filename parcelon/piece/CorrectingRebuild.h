// SPDX-License-Identifier: MIT
// The error-correcting rebuild: when fewer than `needed` pieces of a file are intact, the values of
// every row of all its readable pieces are decoded row by row, correcting damaged ones.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "parcelon/piece/PieceGroups.h"
#include "parcelon/share/Workers.h"
#include "parcelon/stream/BufferedTransformation.h"

namespace parcelon {

struct OutputTally;

// What the rebuild found in one piece.
struct PieceDamage {
    const PieceCheck* piece;
    std::uint64_t erasedRows = 0;     // rows whose value in this piece could not be read
    std::uint64_t correctedRows = 0;  // rows whose value in this piece was wrong and was corrected
};

struct CorrectionResult {
    std::vector<PieceDamage> pieces;  // every piece used, ascending by number
    // Byte ranges [first, last] of the rebuilt file whose rows could not be decoded.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> failedBytes;
    bool complete = false;  // the stream's end marker was read
    bool Succeeded() const { return failedBytes.empty(); }
};

// The pieces of the group that can take part: those whose header was read, one per number, intact
// ones first. Pieces that are not used (duplicates, unreadable headers) are left out.
std::vector<const PieceCheck*> CorrectionCandidates(const PieceGroup& group);

// Reads every candidate a block of lines at a time, full lines in bulk: a line of the wrong length
// or with characters outside the Base64 alphabet erases the rows it covers in that piece, and a
// piece whose lines no longer line up with the others' is erased from there on. The rows of a block
// are decoded from the values present by one RowBatchDecoder over all the candidates (the results a
// RowDecoder over the pieces present gives row by row), over the threads of the pool (borrowed)
// when there is one, and the coefficients of the corrected rows, the stream's symbols, are decoded by a
// SymbolDecoder into `output` (owned from here on), which is finished before this returns.
// `written` (borrowed) counts the bytes that reach the end of output as they come, which names the
// ranges of rows that fail.
CorrectionResult CorrectAndJoin(const PieceGroup& group, const std::vector<const PieceCheck*>& candidates,
                                BufferedTransformation* output, const OutputTally& written, WorkerPool* pool = nullptr);

}  // namespace parcelon
