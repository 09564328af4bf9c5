// SPDX-License-Identifier: MIT
// PageOcrPasses: a first OCR reading of print form pages is told from one of pieces and other text.
#include "app/PageOcrPasses.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parcelon/piece/PrintFormLayout.h"

namespace parcelon {
namespace {

// Checked lines as the print form prints them, of made-up data.
std::string CheckedLines(std::size_t count) {
    std::string text;
    std::vector<byte> data(PRINT_LINE_BYTES);
    for (std::size_t line = 0; line < count; ++line) {
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<byte>(line * 31 + i * 7);
        text += PrintLine(line, PRINT_NUMBER_DIGITS, data) + "\n";
    }
    return text;
}

TEST(PageOcrPasses, ThePrintFormsCheckedLinesAreToldFromPiecesAndText) {
    // A piece also holds hexadecimal checksums and long runs of letters and digits, so it is the
    // text most easily taken for checked lines.
    const std::string piece =
        "< START OF PARCELON PIECE - FORMAT VERSION 1.0 >\n"
        "FILENAME: key.bin\n"
        "PIECENO: 1 NEEDED: 1 TOTAL: 3 ENCODING: BASE64\n"
        "FILECRC: A55C3F5B PIECECRC: 325DF3F4\n"
        "AAEAAfaZgGBcibvE7QUC7TOcO8tcqlOzxXETXtAwS0yzbrT1TuTUMo37czBE46K0+i0fs7edE1\n"
        "2goVtqjbF/r186zv48EjfHRBsGnjCNeGT07ZpJKQf4SQbOxRnRiz2qiW2DTP24oh2B9PC26T\n"
        "9/Bry3nlDjLFSFwnBWVY8xpHwH92LT94TrxD4WNbVVcYV/0pRb4Nl9akF7XNdeNx6y1oDYuB\n"
        "P3xJaiWMhgdfVUUF4mvxh+g2DKMmDDuG2pXg5VYu2dHA0V3ICWtyDAGyEaU90tAXkln1XWey\n"
        "< END OF PARCELON PIECE >\n";
    std::string misread = CheckedLines(6);
    // After each replaced 0 the search resumes nine characters on, so zeros in between stay and
    // the damage is only partial. A start beyond the end of the text gives npos, which ends the
    // loop.
    for (std::size_t at = misread.find('0'); at != std::string::npos; at = misread.find('0', at + 9)) misread[at] = 'o';
    const std::string words = "This is piece 1 of 3 of key.bin, page 1 of 1. Any 1 of the 3 pieces rebuilds it.\n";
    // The cases bracket the decision without fixing an exact threshold: five checked lines below
    // two lines of words are enough, two on their own are not, and three are not when two whole
    // pieces stand before them. A change to how lines are counted or weighed has to keep both
    // sides.
    const struct {
        const char* what;
        std::string text;
        bool printForm;
    } cases[] = {
        {"checked lines", CheckedLines(8), true},
        {"checked lines below the words for people", words + words + CheckedLines(5), true},
        {"checked lines with some 0 read as o", misread, true},
        {"too few checked lines", CheckedLines(2), false},
        {"a piece's Base64 lines", piece, false},
        {"a piece and fewer checked lines", piece + piece + CheckedLines(3), false},
        {"words", words + words + words + words, false},
        {"nothing", "", false},
    };
    // EXPECT rather than ASSERT lets the remaining cases run after a failure, and the label tells
    // which one failed.
    for (const auto& c : cases) EXPECT_EQ(LooksLikePrintForm(c.text), c.printForm) << c.what;
}

}  // namespace
}  // namespace parcelon
