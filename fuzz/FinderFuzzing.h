// SPDX-License-Identifier: MIT
// What the finder's fuzz targets share: the pieces a search wrote into its store, and the check
// that a text fed whole and fed in chunks gives the same pieces, each beginning like a piece.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "parcelon/piece/PieceFinder.h"
#include "parcelon/piece/PieceFormat.h"

namespace parcelon::fuzz {

inline std::vector<std::string> PiecesIn(PieceStore& store, const PieceFinder& finder) {
    std::vector<std::string> pieces;
    for (const PieceFinder::Found& found : finder.Pieces()) {
        std::string bytes(found.length, '\0');
        if (store.ReadAt(found.offset, bytes.data(), bytes.size()) != bytes.size()) std::abort();
        pieces.push_back(bytes);
    }
    return pieces;
}

// The first byte picks the chunk size (1 to 97), the rest is the text. findAll(text, chunk) feeds
// the text in chunks of that size and gives the pieces found.
template <typename FindAll>
int WholeAndChunkedAgree(const std::uint8_t* data, std::size_t size, FindAll findAll) {
    if (size == 0) return 0;
    const std::size_t chunk = 1 + data[0] % 97;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::vector<std::string> whole = findAll(text, text.size() + 1);
    if (findAll(text, chunk) != whole) std::abort();
    for (const std::string& piece : whole)
        if (!std::string_view(piece).starts_with(PIECE_START_LINE)) std::abort();
    return 0;
}

}  // namespace parcelon::fuzz
