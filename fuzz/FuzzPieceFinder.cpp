// SPDX-License-Identifier: MIT
// Fuzz target: PieceFinder over arbitrary text, fed whole and in chunks of a size the input picks.
// Both ways must find the same pieces, byte for byte, and each must begin like a piece.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/FinderFuzzing.h"
#include "parcelon/piece/PieceFinder.h"

namespace {

std::vector<std::string> FindAll(std::string_view text, std::size_t chunk) {
    parcelon::PieceStore store;
    parcelon::PieceFinder finder(store);
    for (std::size_t at = 0; at < text.size(); at += chunk) finder.Put(text.substr(at, chunk));
    finder.EndText();
    return parcelon::fuzz::PiecesIn(store, finder);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return parcelon::fuzz::WholeAndChunkedAgree(data, size, FindAll);
}
