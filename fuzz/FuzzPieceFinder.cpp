// SPDX-License-Identifier: MIT
// Fuzz target: PieceFinder over arbitrary text, fed whole and in chunks of a size the input picks.
// Both ways must find the same pieces, byte for byte, and each must begin like a piece.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "parcelon/piece/PieceFinder.h"

namespace {

constexpr std::string_view START = "< START OF PARCELON PIECE - FORMAT VERSION 1.0 >\r\n";

std::vector<std::string> FindAll(std::string_view text, std::size_t chunk) {
    parcelon::PieceStore store;
    parcelon::PieceFinder finder(store);
    for (std::size_t at = 0; at < text.size(); at += chunk) finder.Put(text.substr(at, chunk));
    finder.EndText();
    std::vector<std::string> pieces;
    for (const parcelon::PieceFinder::Found& found : finder.Pieces()) {
        std::string bytes(found.length, '\0');
        if (store.ReadAt(found.offset, bytes.data(), bytes.size()) != bytes.size()) std::abort();
        pieces.push_back(bytes);
    }
    return pieces;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t chunk = 1 + data[0] % 97;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::vector<std::string> whole = FindAll(text, text.size() + 1);
    if (FindAll(text, chunk) != whole) std::abort();
    for (const std::string& piece : whole)
        if (!std::string_view(piece).starts_with(START)) std::abort();
    return 0;
}
