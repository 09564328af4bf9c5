// SPDX-License-Identifier: MIT
// The token reading of a header: the start line, the fields and the end line found by their words,
// wherever the line breaks fall, with the values as they were found.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parcelon/piece/HeaderTokens.h"

namespace parcelon::test {
namespace {

// Feeds small piece headers, broken into lines in many ways, to ReadTokenHeader and compares the
// outcome, the three rebuilt field lines and the place where the body begins. The table-driven
// tests share the constants below, so an expected offset is a sum of their lengths: 48 for the
// start line, 19 for the name, 46 for the counts, 36 for the checksums. The last test turns to
// FindStartLineBegin and FindEndLine, which look for the marker lines inside other text.
const std::string kStart = "< START OF PARCELON PIECE - FORMAT VERSION 1.0 >";
const std::string kName = "FILENAME: notes.txt";
// Also the expected form of lines[1]: labels and values set apart by single blanks, however the
// input spaced or broke them.
const std::string kCounts = "PIECENO: 1 NEEDED: 1 TOTAL: 2 ENCODING: BASE64";
const std::string kSums = "FILECRC: 2639F4CB PIECECRC: F86328A6";
const std::string kData = "AAEAATEyMzQ1Njc4//CAOQ==";

// A break may fall even inside a word: the start line cut at 40 splits VERSION into "VERSI" and
// "ON", and must still match. In a file name, blanks within a line are kept, while a break with
// its indent becomes one blank.
TEST(HeaderTokens, ReadsTheHeaderWhereverItsLinesBreak) {
    using Outcome = TokenHeader::Outcome;
    const struct {
        const char* name;
        std::vector<std::string> lines;
        std::string fileName;   // the FILENAME line read
        // Index into lines of the line holding the last header character, so it names the
        // checksum's line even when the data starts on the next one.
        std::size_t bodyLine;   // where the body begins
        // Counted within that line and set right behind the piece checksum, before any blank.
        // Joined onto one line this gives 48+1+19+1+46+1+36 = 152; in the reflowed case "2639F4CB
        // PIECECRC: F86328A6" gives 27.
        std::size_t bodyOffset;
    } cases[] = {
        {"as written", {kStart, kName, kCounts, kSums, kData}, kName, 3, kSums.size()},
        {"joined onto one line", {kStart + " " + kName + " " + kCounts + " " + kSums}, kName, 0, 152},
        {"the start line joined to the name", {kStart + " " + kName, kCounts + " " + kSums, kData}, kName, 1, 83},
        {"broken at every blank", {"<", "START", "OF", "PARCELON", "PIECE", "-", "FORMAT", "VERSION", "1.0", ">", "FILENAME:",
                                   "notes.txt", "PIECENO:", "1", "NEEDED:", "1", "TOTAL:", "2", "ENCODING:", "BASE64",
                                   "FILECRC:", "2639F4CB", "PIECECRC:", "F86328A6"},
         kName, 23, 8},
        {"start line cut at 40", {kStart.substr(0, 40), kStart.substr(40), kName, kCounts.substr(0, 40), kCounts.substr(40), kSums},
         kName, 5, kSums.size()},
        {"reflowed at 75 with the body behind", {kStart + " FILENAME:", "notes.txt " + kCounts + " FILECRC:", "2639F4CB PIECECRC: F86328A6 " + kData},
         kName, 2, 27},
        {"a name with blanks", {kStart, "FILENAME: my notes.txt " + kCounts, kSums}, "FILENAME: my notes.txt", 2, kSums.size()},
        {"a name broken across lines", {kStart, "FILENAME: my  long", "  notes.txt PIECENO: 1 NEEDED: 1", "TOTAL: 2 ENCODING: BASE64", kSums},
         "FILENAME: my  long notes.txt", 4, kSums.size()},
        {"blanks around every value", {kStart, "FILENAME:   notes.txt   PIECENO:  1  NEEDED:  1 TOTAL: 2", "ENCODING: BASE64   FILECRC:  2639F4CB  PIECECRC:  F86328A6  "},
         kName, 2, 58},
    };
    for (const auto& c : cases) {
        const TokenHeader read = ReadTokenHeader(c.lines);
        // ASSERT leaves the whole test at the first case that is no header, so the fields below
        // are compared only after a successful read.
        ASSERT_EQ(read.outcome, Outcome::Header) << c.name;
        EXPECT_EQ(read.lines[0], c.fileName) << c.name;
        EXPECT_EQ(read.lines[1], kCounts) << c.name;
        EXPECT_EQ(read.lines[2], kSums) << c.name;
        EXPECT_EQ(read.bodyLine, c.bodyLine) << c.name;
        EXPECT_EQ(read.bodyOffset, c.bodyOffset) << c.name;
    }
}

// The values are taken as found, for the header's parser to judge; only the words' order is read here.
TEST(HeaderTokens, KeepsWrongValuesForTheParser) {
    const TokenHeader read = ReadTokenHeader(std::vector<std::string>{kStart + " FILENAME: a PIECENO: 01 NEEDED: x TOTAL: 2 ENCODING: BASE32 FILECRC: PIECECRC: 12345678"});
    ASSERT_EQ(read.outcome, TokenHeader::Outcome::Header);
    EXPECT_EQ(read.lines[1], "PIECENO: 01 NEEDED: x TOTAL: 2 ENCODING: BASE32");
    // Ten blanks: one after the label, eight for the missing digits, one before PIECECRC. The
    // label that follows directly must not be taken as the value of FILECRC.
    EXPECT_EQ(read.lines[2], "FILECRC:          PIECECRC: 12345678") << "an empty FILECRC is the blank field";
}

// Checksums never filled in are blanks, which a reflow makes one blank or a line break: the word
// after PIECECRC is then the body's first line, and the piece checksum the blank field.
TEST(HeaderTokens, AChecksumNeverFilledInIsBlankWhenTheBodyFollowsItsLabel) {
    // 115 characters long: 48+1+19+1+46.
    const std::string head = kStart + " " + kName + " " + kCounts;
    const struct {
        const char* name;
        std::vector<std::string> lines;
        std::string sums;
        std::size_t bodyLine;
        // With a blank checksum this points at the body's first character, past the blank: head
        // plus 29 for " FILECRC: 2639F4CB PIECECRC: ". With a filled one it stops before the
        // blank, as in the test above.
        std::size_t bodyOffset;
    } cases[] = {
        {"the body on the label's line", {head + " FILECRC: 2639F4CB PIECECRC: " + kData}, "FILECRC: 2639F4CB PIECECRC:         ", 0, head.size() + 29},
        {"the body on the next line", {head + " FILECRC: 2639F4CB PIECECRC:", kData}, "FILECRC: 2639F4CB PIECECRC:         ", 1, 0},
        {"both blank", {head, "FILECRC: PIECECRC: " + kData}, "FILECRC:          PIECECRC:         ", 1, 19},
        {"a filled one as ever", {head + " " + kSums + " " + kData}, kSums, 0, head.size() + 1 + kSums.size()},
    };
    for (const auto& c : cases) {
        const TokenHeader read = ReadTokenHeader(c.lines);
        ASSERT_EQ(read.outcome, TokenHeader::Outcome::Header) << c.name;
        EXPECT_EQ(read.lines[2], c.sums) << c.name;
        EXPECT_EQ(read.bodyLine, c.bodyLine) << c.name;
        EXPECT_EQ(read.bodyOffset, c.bodyOffset) << c.name;
    }
}

// NeedMore means that the text so far fits and a further line could complete it, as with four of
// eight checksum digits or a label with nothing behind it. NotAHeader is final: a wrong version, a
// missing or misplaced label, a ninth digit, or over 300 characters after FILENAME: with no
// PIECENO: in sight.
TEST(HeaderTokens, TellsAHeaderThatGoesOnFromOneThatIsNone) {
    using Outcome = TokenHeader::Outcome;
    const struct {
        const char* name;
        std::vector<std::string> lines;
        Outcome outcome;
    } cases[] = {
        {"the start line alone", {kStart}, Outcome::NeedMore},
        {"half a start line", {kStart.substr(0, 20)}, Outcome::NeedMore},
        {"up to the piece checksum", {kStart, kName, kCounts, "FILECRC: 2639F4CB PIECECRC:"}, Outcome::NeedMore},
        {"half the piece checksum", {kStart, kName, kCounts, "FILECRC: 2639F4CB PIECECRC: F863"}, Outcome::NeedMore},
        {"another start line", {"< START OF PARCELON PIECE - FORMAT VERSION 2.0 >", kName}, Outcome::NotAHeader},
        {"no FILENAME", {kStart, kCounts, kSums}, Outcome::NotAHeader},
        {"fields out of order", {kStart, kName, "NEEDED: 1 PIECENO: 1 TOTAL: 2 ENCODING: BASE64", kSums}, Outcome::NotAHeader},
        {"prose after the start line", {kStart, "FILENAME: is the first field of the header; " + std::string(300, 'x')}, Outcome::NotAHeader},
        {"a nine-digit piece checksum", {kStart, kName, kCounts, kSums + "0"}, Outcome::NotAHeader},
    };
    for (const auto& c : cases) EXPECT_EQ(ReadTokenHeader(c.lines).outcome, c.outcome) << c.name;
}

TEST(HeaderTokens, FindsStartAndEndLinesInsideText) {
    EXPECT_EQ(FindStartLineBegin("Here it is: " + kStart + " FILENAME: x"), 12u);
    // A start line cut off by the end of the text, here inside FORMAT, still counts, since the
    // rest may follow on the next line.
    EXPECT_EQ(FindStartLineBegin("# " + kStart.substr(0, 30)), 2u);
    // The first "<" is passed over because no START follows it; the second matches without a blank
    // behind it.
    EXPECT_EQ(FindStartLineBegin("a < b and <START OF"), 10u);
    EXPECT_EQ(FindStartLineBegin("a < b"), std::string::npos);
    EXPECT_EQ(FindStartLineBegin(kData), std::string::npos);

    const EndLineInText glued = FindEndLine(kData + " < END OF PARCELON PIECE > and more");
    EXPECT_TRUE(glued.whole);
    EXPECT_EQ(glued.at, kData.size() + 1);
    // One past the closing ">": the end line begins at 25, behind 24 data characters and a blank,
    // and is 25 long, so end is 50.
    EXPECT_EQ(glued.end, kData.size() + 26);
    const EndLineInText cut = FindEndLine(kData + " < END OF PARCEL");
    // A partial end line is reported with its position but whole unset, so a caller must check
    // whole as well as at.
    EXPECT_FALSE(cut.whole);
    EXPECT_EQ(cut.at, kData.size() + 1);
    EXPECT_EQ(FindEndLine(kData).at, std::string::npos);
    EXPECT_EQ(FindEndLine("< END OF THE PIECE >").at, std::string::npos);
}

}  // namespace
}  // namespace parcelon::test
