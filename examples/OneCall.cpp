// SPDX-License-Identifier: MIT
// Example: the one-call API. A buffer becomes its text pieces in one call; five of them, two
// damaged and all inside other text, become the buffer again in another, checked against FILECRC.
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include <parcelon/piece/Pieces.h>

using parcelon::byte;

int main() {
    std::string diary;
    for (int day = 1; diary.size() < 50000; ++day) diary += "Day " + std::to_string(day) + ": nothing happened.\n";
    const std::span<const byte> bytes(reinterpret_cast<const byte*>(diary.data()), diary.size());

    // Pieces of at most 300 lines with 100% redundancy, as `parcelon -s 300 -r 100 diary.txt` writes.
    const std::vector<std::string> pieces = parcelon::SplitToPieces(bytes, "diary.txt", parcelon::PieceSize{300},
                                                                    parcelon::Redundancy{100});
    std::printf("%zu pieces\n", pieces.size());  // 4 needed, 8 made

    // Five pieces in a mail and a note, pieces 4 and 6 each with one character garbled in transit:
    // only three are intact, but every row of the file still has four values to rebuild it from.
    std::string four = pieces[3], six = pieces[5];
    four[four.size() / 2] = '!';
    six[six.size() / 3] = '*';
    const std::vector<std::string> texts = {"Subject: the diary\n\n" + pieces[1] + four + pieces[6],
                                            "kept on paper:\n" + six + pieces[7]};

    const parcelon::FoundPieces found = parcelon::RebuildFromPieces(texts);
    for (const parcelon::FoundFile& file : found.files) {
        std::printf("%s (FILECRC %s): %s, %llu bytes\n", file.name.c_str(), file.fileCrc.c_str(),
                    file.verdict == parcelon::FileVerdict::Rebuilt ? "rebuilt" : file.reason.c_str(),
                    static_cast<unsigned long long>(file.size));
        for (const parcelon::PieceReport& piece : file.pieces)
            std::printf("  piece %d: %s %s\n", piece.number,
                        piece.use == parcelon::PieceUse::Intact    ? "intact"
                        : piece.use == parcelon::PieceUse::Damaged ? "damaged, rows corrected:"
                                                                   : "rejected:",
                        piece.reasonText.c_str());
    }
    const bool right = found.files.size() == 1 && found.files[0].verdict == parcelon::FileVerdict::Rebuilt &&
                       std::string(found.files[0].bytes.begin(), found.files[0].bytes.end()) == diary;
    std::printf("%s\n", right ? "the diary is back, byte for byte" : "WRONG");
    return right ? 0 : 1;
}
