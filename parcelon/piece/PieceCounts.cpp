// SPDX-License-Identifier: MIT
// The piece counts of a file, in 64-bit arithmetic that no length makes overflow.
#include "parcelon/piece/PieceCounts.h"

#include <limits>

#include "parcelon/share/Misc.h"

namespace parcelon {

PieceCounts CountPieces(std::int64_t fileLength, std::int32_t pieceSize, std::int16_t redundancy) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    RequireInRange(fileLength, 0, kMax, "CountPieces", "the file length");
    RequireInRange(pieceSize, MIN_PIECE_LINES, std::numeric_limits<std::int32_t>::max(), "CountPieces", "the piece size in lines");
    RequireInRange(redundancy, 0, std::numeric_limits<std::int16_t>::max(), "CountPieces", "the redundancy in percent");
    const std::int64_t capacity = std::int64_t{pieceSize} * 48 - 240;  // 48 data bytes a line, 5 lines of frame
    // A sparse file may be as long as off_t allows, so neither L + 10 nor r * needed is ever formed.
    // ceil((L + 10) / c) = L / c + ceil((L % c + 10) / c).
    const std::int64_t needed = fileLength / capacity + (fileLength % capacity + 10 + capacity - 1) / capacity;
    // ceil(r * needed / 100) = r * (needed / 100) + ceil(r * (needed % 100) / 100).
    const std::int64_t hundreds = needed / 100;
    const std::int64_t rest = (redundancy * (needed % 100) + 99) / 100;
    // A total beyond 64 bits saturates; the run refuses it as more than 999 pieces all the same.
    const std::int64_t total = redundancy != 0 && hundreds > (kMax - needed - rest) / redundancy
                                   ? kMax
                                   : needed + redundancy * hundreds + rest;
    return {needed, total};
}

}  // namespace parcelon
