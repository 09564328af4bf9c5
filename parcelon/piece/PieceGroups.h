// SPDX-License-Identifier: MIT
// Sorting checked pieces into the files they belong to, and the checks between pieces.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "parcelon/piece/PieceCheck.h"

namespace parcelon {

// The pieces of one file: the pieces that share FILENAME, FILECRC, NEEDED and TOTAL. Borrows the
// checks it points to.
struct PieceGroup {
    PieceHeader header;                 // of the first piece met
    std::vector<PieceCheck*> pieces;    // every piece whose header was read, in argument order
    std::vector<PieceCheck*> good;      // usable pieces, one per number, ascending by number
    // The other FILECRCs of pieces that OCR read, which differ from the header's only where OCR
    // confuses hex digits: the file is the one whose data has any of them.
    std::vector<std::array<byte, 4>> otherFileDigests;
    std::vector<int> MissingNumbers() const;  // numbers 1..total without a good piece
    // Whether data of that CRC-32 are the file: FILECRC or one of the others, or, when no piece is
    // intact, one that differs from FILECRC only where OCR confuses hex digits.
    bool IsFileDigest(const std::array<byte, 4>& digest) const;
    // Whether every piece's FILECRC has characters that could not be read: no data are then known
    // to be the file.
    bool HasErasedFileCrc() const;
};

// Groups every check whose header could be read. Marks duplicates and pieces whose data length
// differs from that of the other good pieces of their file (the check's status changes).
std::vector<PieceGroup> GroupPieces(std::vector<PieceCheck>& checks);

// Whether two headers name the pieces of one file: the same FILENAME, FILECRC, NEEDED and TOTAL.
bool SameFile(const PieceHeader& a, const PieceHeader& b);

// Pieces whose headers alone were checked and whose bodies are to be checked while they are joined:
// the grouping counts them as good pieces of dataLength, leaving their checks as they are. Borrowed.
struct JoinedPieces {
    std::vector<const PieceCheck*> pieces;
    std::uint64_t dataLength = 0;
};

// GroupPieces, with the joined pieces taken for good ones.
std::vector<PieceGroup> GroupPieces(std::vector<PieceCheck>& checks, const JoinedPieces& joined);

}  // namespace parcelon
