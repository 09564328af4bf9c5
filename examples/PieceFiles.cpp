// SPDX-License-Identifier: MIT
// Example: write the text pieces of a buffer as the parcelon program writes piece files, find them
// again in a text that holds other lines too, and rebuild the buffer from the pieces read.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <parcelon/piece/PieceReader.h>
#include <parcelon/piece/PieceWriter.h>
#include <parcelon/share/ShareJoin.h>
#include <parcelon/stream/ByteQueue.h>
#include <parcelon/stream/StreamSpans.h>

using parcelon::byte;

int main() {
    std::string report;
    for (int line = 0; report.size() < 100000; ++line) report += "Line " + std::to_string(line) + " of the report.\n";
    const std::span<const byte> input(reinterpret_cast<const byte*>(report.data()), report.size());

    // Pieces 1 to 5 of report.txt, any 3 of which rebuild it; each a complete piece file's text.
    const std::vector<std::string> pieces = parcelon::PieceTexts(input, {"report.txt", 3, 5});
    std::printf("piece 1 starts:\n%.200s...\n", pieces[0].c_str());

    // A text such as a mail: pieces 4, 1 and 5 among other lines.
    const std::string mail = "Hello,\nhere are three pieces.\n\n" + pieces[3] + "\n" + pieces[0] + pieces[4] + "Bye.\n";
    const std::vector<parcelon::FoundPiece> found = parcelon::ReadPieces(mail);
    if (found.size() != 3) {
        std::printf("found %zu pieces, not 3\n", found.size());
        return 1;
    }

    parcelon::ParcelonJoin join(static_cast<int>(found.size()), new parcelon::ByteQueue);
    for (std::size_t i = 0; i < found.size(); ++i) {
        const parcelon::FoundPiece& piece = found[i];
        std::printf("found piece %d of %s: %s\n", piece.header.pieceNo, piece.header.fileName.c_str(),
                    piece.status == parcelon::FoundPieceStatus::Good ? "good" : piece.reason.c_str());
        if (piece.status != parcelon::FoundPieceStatus::Good) return 1;
        std::unique_ptr<parcelon::Interface> endpoint = join.TakeInterface(static_cast<int>(i));
        parcelon::PutAll(*endpoint, piece.data);
        endpoint->Finish();
    }
    const std::string rebuilt = parcelon::TakeAllText(join);
    if (rebuilt != report) {
        std::printf("the rebuilt text differs from the report\n");
        return 1;
    }
    std::printf("rebuilt the %zu bytes of report.txt\n", rebuilt.size());
    return 0;
}
