// SPDX-License-Identifier: MIT
// Reading checked lines from OCR text: a table of misread lines, each found by its check and read
// back by the confusion search, or refused.
#include "parcelon/piece/PrintFormLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parcelon/piece/PrintFormLayout.h"

namespace parcelon {
namespace {

// A full line of bytes, each 73 more than the last, modulo 256: 0D, 56, 9F, E8, 31. The offsets in
// the table of misread lines rely on these digits.
std::vector<byte> LineData() {
    std::vector<byte> data(PRINT_LINE_BYTES);
    for (std::size_t k = 0; k < data.size(); ++k) data[k] = static_cast<byte>(k * 73 + 0x0D);
    return data;
}

// Expects the given line number with a full line of data, but lets numbers 1 to 99 stand as well.
// A count of 0 bytes marks a number that cannot be on the page.
LineExpectation Expect(std::size_t number) {
    LineExpectation expected;
    expected.candidates = {{number, PRINT_LINE_BYTES}};
    expected.bytesOfNumber = [](std::size_t n) { return n >= 1 && n <= 99 ? PRINT_LINE_BYTES : 0; };
    return expected;
}

// The printed line with the character at `at` replaced by `with` (several characters, or none).
std::string Replaced(std::string line, std::size_t at, std::string_view with, std::size_t length = 1) {
    return line.replace(at, length, with);
}

TEST(ReadCheckedLine, MisreadLinesAreReadBackOrRefused) {
    const std::vector<byte> data = LineData();
    const std::string line = PrintLine(12, 4, data);
    // Pins the digits the table below changes by position: offset 6 is the first data digit, 14
    // the blank between groups, 21 a 0. If LineData or the line layout changes, this stops the
    // test before the cases lose their meaning.
    ASSERT_EQ(line.substr(0, 24), "0012  0D569FE8 317AC30C ");
    struct Case {
        const char* what;
        std::string text;
        bool read;
        // The least number of changes the reader must report, not the exact one; 0 sets no bound.
        // It is not looked at when read is false.
        std::size_t changes;
    };
    // Nested replacements run from the inside out, so a change of length moves later offsets.
    // Dropping two 0s takes offset 21 first and then 6, which keeps both right; putting a blank in
    // at 9 moves the group blank from 14 to 15.
    const Case cases[] = {
        {"as printed", line, true, 0},
        {"blanks put in and lost", Replaced(Replaced(line, 9, " 6"), 15, ""), true, 0},
        {"field gaps of one blank", Replaced(Replaced(line, 4, " ", 2), line.size() - 7, " ", 2), true, 0},
        {"0 as O", Replaced(line, 6, "O"), true, 0},
        {"0 as D", Replaced(line, 6, "D"), true, 1},
        {"D as 0", Replaced(line, 7, "0"), true, 1},
        {"lower case", Replaced(line, 11, "f"), true, 0},
        {"7 as T, 1 as l", Replaced(Replaced(line, 17, "T"), 16, "l"), true, 0},
        {"5 as S", Replaced(line, 8, "S"), true, 0},
        {"E as 8 and C as 0", Replaced(line, 12, "8"), true, 1},
        {"0 and D swapped", Replaced(line, 6, "D0", 2), true, 2},
        {"unknown character", Replaced(line, 10, "\xEF\xBF\xBD"), true, 1},
        {"a 0 dropped", Replaced(line, 6, ""), true, 1},
        {"a character doubled", Replaced(line, 18, "AA"), true, 1},
        {"number misread", Replaced(line, 0, "9"), true, 1},
        {"check misread", Replaced(line, line.size() - 1, line.back() == '8' ? "B" : "?"), true, 0},
        {"too many wrong", Replaced(line, 15, "7777777", 7), false, 0},
        {"two characters dropped", Replaced(line, 9, "", 2), false, 0},
        {"two 0s dropped", Replaced(Replaced(line, 21, ""), 6, ""), true, 2},
        {"a word", "0012  this is no data line  ABCD", false, 0},
        {"data alone", line.substr(6, 40), false, 0},
    };
    for (const Case& c : cases) {
        const std::optional<CheckedLine> read = ReadCheckedLine(c.text, Expect(12));
        EXPECT_EQ(read.has_value(), c.read) << c.what << ": " << c.text;
        // Passes over lines rightly refused, and keeps an empty result from being dereferenced
        // after a mismatch has been reported.
        if (!read || !c.read) continue;
        EXPECT_EQ(read->number, 12u) << c.what;
        EXPECT_EQ(read->data, data) << c.what;
        EXPECT_GE(read->changes, c.changes) << c.what;
    }
}

TEST(ReadCheckedLine, TakesTheNumberReadWhenItIsOneThatCanBe) {
    const std::vector<byte> data = LineData();
    // The candidate is 12 but the line says 14. Its check matches and bytesOfNumber gives 14 a
    // full line, so 14 is kept and not corrected to 12. For 140 the count is 0, and the line is
    // refused.
    const std::optional<CheckedLine> read = ReadCheckedLine(PrintLine(14, 4, data), Expect(12));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->number, 14u);
    // A number that cannot be on this page is not taken, though its check matches.
    EXPECT_FALSE(ReadCheckedLine(PrintLine(140, 4, data), Expect(12)));
}

TEST(ReadCheckedLine, AShortLastLine) {
    const byte data[] = {0x00, 0xD0, 0x0D};
    LineExpectation expected;
    expected.candidates = {{7, 3}};
    const std::string line = PrintLine(7, 4, data);
    EXPECT_EQ(line.substr(0, 12), "0007  00D00D");
    // Offset 7 is the second 0 of 00D00D. Read as O it keeps its place; dropped, it leaves the
    // five digits 0D00D, and the reader has to put the 0 back.
    for (const std::string& text : {line, Replaced(line, 7, "O"), Replaced(line, 7, "")}) {
        const std::optional<CheckedLine> read = ReadCheckedLine(text, expected);
        ASSERT_TRUE(read) << text;
        EXPECT_EQ(read->data, std::vector<byte>(std::begin(data), std::end(data))) << text;
    }
}

TEST(LooksLikeCheckedLine, OnlyLinesOfTheShape) {
    EXPECT_TRUE(LooksLikeCheckedLine(PrintLine(3, 4, LineData())));
    // Letters O in place of zeros and single blanks between the fields still fit the shape.
    EXPECT_TRUE(LooksLikeCheckedLine("OO12 0D56AOF7 ABCD"));
    // Among the refused texts, 0012 ABCD has a number and a last field but no data between them,
    // and the last one is a data line of a piece as written.
    for (const char* text : {"", "0012", "FILENAME: notes.txt", "Any 1 of the 3 pieces rebuilds the file",
                             "0012 ABCD", "AAEAATEyMzQ1Njc4//CAOQ=="})
        EXPECT_FALSE(LooksLikeCheckedLine(text)) << text;
}

}  // namespace
}  // namespace parcelon
