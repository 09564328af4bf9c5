// SPDX-License-Identifier: MIT
// Fuzz target: the mail reader in front of the piece finder, over arbitrary mails (headers, MIME
// parts, transfer encodings, charsets, HTML), fed whole and in chunks of a size the input picks.
// Both ways must find the same pieces, byte for byte, and each must begin like a piece.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "parcelon/piece/MailParts.h"
#include "fuzz/FinderFuzzing.h"
#include "parcelon/piece/PieceFinder.h"

namespace {

std::vector<std::string> FindAll(std::string_view text, std::size_t chunk) {
    parcelon::PieceStore store;
    parcelon::PieceFinder finder(store);
    parcelon::PartsToFinder parts(finder);
    parcelon::MailReader mail(parts);
    for (std::size_t at = 0; at < text.size(); at += chunk) mail.Put(text.substr(at, chunk));
    mail.End();
    finder.EndText();
    return parcelon::fuzz::PiecesIn(store, finder);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return parcelon::fuzz::WholeAndChunkedAgree(data, size, FindAll);
}
