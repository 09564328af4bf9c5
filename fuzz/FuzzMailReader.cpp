// SPDX-License-Identifier: MIT
// Fuzz target: the mail reader in front of the piece finder, over arbitrary mails (headers, MIME
// parts, transfer encodings, charsets, HTML), fed whole and in chunks of a size the input picks.
// Both ways must find the same pieces, byte for byte, and each must begin like a piece.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "parcelon/piece/MailParts.h"
#include "parcelon/piece/PieceFinder.h"

namespace {

constexpr std::string_view START = "< START OF PARCELON PIECE - FORMAT VERSION 1.0 >\r\n";

std::vector<std::string> FindAll(std::string_view text, std::size_t chunk) {
    parcelon::PieceStore store;
    parcelon::PieceFinder finder(store);
    parcelon::PartsToFinder parts(finder);
    parcelon::MailReader mail(parts);
    for (std::size_t at = 0; at < text.size(); at += chunk) mail.Put(text.substr(at, chunk));
    mail.End();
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
