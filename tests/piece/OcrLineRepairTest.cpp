// SPDX-License-Identifier: MIT
// The reading of OCR text: data lines with doubled, inserted, dropped, confused and unreadable
// characters realigned word by word, OCR's signs mapped, and start, end and header lines read with
// its confusions.
#include "parcelon/piece/OcrLineRepair.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace parcelon {
namespace {

// A full line with no two neighbours that OCR may have made of one character, so that only the
// damage a case makes is a likely place for an inserted one.
const std::string kLine = "ABCDEFGHKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/ABCIDEJFGH";

std::string Inserted(std::string line, std::size_t at, std::string_view text) { return line.insert(at, text); }
std::string Erased(std::string line, std::size_t at, std::size_t count = 1) { return line.erase(at, count); }
std::string Replaced(std::string line, std::size_t at, char c) {
    line[at] = c;
    return line;
}

// The line's words, with those from `from` to `to` (exclusive) unknown.
std::vector<std::int32_t> KnownBut(std::size_t from, std::size_t to) {
    std::vector<std::int32_t> words = RealignedWords(kLine, kLine.size(), {});
    for (std::size_t j = from; j < to && j < words.size(); ++j) words[j] = -1;
    return words;
}

TEST(OcrLineRepair, DamagedLinesCostOnlyTheWordsBesideTheDamage) {
    ASSERT_EQ(kLine.size(), BASE64_LINE_LENGTH);
    const std::vector<std::int32_t> truth = RealignedWords(kLine, kLine.size(), {});
    ASSERT_EQ(truth.size(), FULL_LINE_DATA / 2);
    const struct {
        const char* what;
        std::string read;
        std::vector<std::int32_t> known;  // words of rows decoded already
        std::size_t mostErased, wrong;
    } cases[] = {
        {"as printed", kLine, {}, 0, 0},
        {"k read twice, as kK", Inserted(kLine, 35, "K"), {}, 2, 0},  // "jkKl": the pair is the insertion
        {"0 read twice, as 0O", Inserted(kLine, 51, "O"), {}, 2, 0},
        {"two doubled, kK and 0O", Inserted(Inserted(kLine, 51, "O"), 35, "K"), {}, 4, 0},
        {"a doubled pair at the start", Inserted(kLine, 1, "A"), {}, 2, 0},
        {"a stray character, placed by the rows around", Inserted(kLine, 30, "q"), KnownBut(10, 13), 3, 0},
        {"a dropped character, placed by the rows around", Erased(kLine, 40), KnownBut(14, 17), 3, 0},
        {"a dropped character, the rows around unknown", Erased(kLine, 40), KnownBut(12, 18), 6, 0},
        {"three dropped", Erased(kLine, 20, 3), KnownBut(6, 10), 4, 0},
        {"a confused character is one wrong word", Replaced(kLine, 44, '1'), {}, 0, 1},  // s for 1
        {"an unreadable character erases the words it touches", Replaced(kLine, 44, ERASED_CHARACTER), {}, 2, 0},
        {"nine characters too many", kLine + "ABCDEFGHK", {}, truth.size(), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::int32_t> read = RealignedWords(c.read, kLine.size(), c.known);
        ASSERT_EQ(read.size(), truth.size());
        std::size_t erased = 0, wrong = 0;
        std::string words;  // . right, e erased, W wrong
        for (std::size_t j = 0; j < truth.size(); ++j) {
            words += read[j] < 0 ? 'e' : read[j] == truth[j] ? '.' : 'W';
            if (read[j] < 0) ++erased;
            else if (read[j] != truth[j]) ++wrong;
        }
        EXPECT_LE(erased, c.mostErased) << words;
        EXPECT_EQ(wrong, c.wrong) << words;
    }
}

TEST(OcrLineRepair, ALastLineIsRealignedOnItsOwnLength) {
    const std::string last = kLine.substr(0, 24);  // 18 bytes, 9 words
    const std::vector<std::int32_t> truth = RealignedWords(last, last.size(), {});
    ASSERT_EQ(truth.size(), 9u);
    const std::vector<std::int32_t> read = RealignedWords(Inserted(last, 12, "N"), last.size(), {});  // "MNNO"
    std::size_t erased = 0;
    for (std::size_t j = 0; j < truth.size(); ++j) {
        if (read[j] < 0) ++erased;
        else EXPECT_EQ(read[j], truth[j]) << j;
    }
    EXPECT_LE(erased, 2u);
}

TEST(OcrLineRepair, SignsOcrGivesForAPiecesCharacters) {
    std::string scratch;
    EXPECT_EQ(OcrDataLine("AAkA@Bf", scratch), "AAkA0Bf");
    EXPECT_EQ(OcrDataLine("x\xC2\xA3y\xC2\xA5z\xC3\xA9", scratch), "xfyYz6");  // pound, yen, e with acute
    EXPECT_EQ(OcrDataLine("ab\xEF\xBF\xBD" "cd", scratch), std::string("ab") + ERASED_CHARACTER + "cd");
    EXPECT_EQ(OcrDataLine("a\xC3\xA4" "b", scratch), "a\xC3\xA4" "b");  // no reading of its own: judged as it is
    const std::string plain = "AAkAAR/Q131IWLIxlGz4bAe1Omf2";
    EXPECT_EQ(OcrDataLine(plain, scratch).data(), plain.data());  // a line with none is not copied
}

TEST(OcrLineRepair, FrameLinesWithOcrsConfusions) {
    const struct {
        std::string line;
        std::string_view frame;
        bool is;
    } cases[] = {
        {"< START OF PARCELON PIECE - FORMAT VERSION 1.0 >", PIECE_START_LINE, true},
        {"<  START 0F PARCEL0N PlECE - FORMAT VERSlON 1.6 >", PIECE_START_LINE, true},
        {"< start of parcelon piece - format version 1.0 >", PIECE_START_LINE, true},
        {"< START OF PARCELON PIECE - FORMAT VERSION 2.0 >", PIECE_START_LINE, false},  // another version
        {"< START OF PARCELON PIECE - FORMAT VERSION 1.1 >", PIECE_START_LINE, false},
        {std::string("< START OF PARCELON\0PIECE - FORMAT VERSION 1.0 >", 48), PIECE_START_LINE, false},
        {"START OF PARCELON PIECE - FORMAT VERSION 1.0 >", PIECE_START_LINE, false},  // no '<'
        {"< END 0F PARCELON PlECE >", PIECE_END_LINE, true},
        {"< END OF PARCELON PIECE >", PIECE_START_LINE, false},
        {"< END OF PARCELON PIECES >", PIECE_END_LINE, false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsOcrFrameLine(c.line, c.frame), c.is) << c.line;
}

TEST(OcrLineRepair, HeaderLinesWithOcrsConfusions) {
    const struct {
        std::array<std::string, 3> read;
        bool repaired;
        std::array<std::string, 3> lines;
    } cases[] = {
        {{"FILENAME: key.bin", "PIECENO: 1 NEEDED: 9 TOTAL: 27 ENCODING: BASE64", "FILECRC: 718E2528 PIECECRC: 7FA31F1D"},
         true,
         {"FILENAME: key.bin", "PIECENO: 1 NEEDED: 9 TOTAL: 27 ENCODING: BASE64", "FILECRC: 718E2528 PIECECRC: 7FA31F1D"}},
        {{"FlLENAME: my  key.bin", "PIECEN0: l2 NEEDED; 9 T0TAL: 2S ENC0DING: BASE64", "FILECRC: 718\xC2\xA3" "2528 PIECECRC: 7fa3lFlD"},
         true,
         {"FILENAME: my  key.bin", "PIECENO: 12 NEEDED: 9 TOTAL: 25 ENCODING: BASE64", "FILECRC: 718E2528 PIECECRC: 7FA31F1D"}},
        {{"FILENAME: key.bin", "PIECENO: 1 NEEDED: 9 TOTAL: 27 ENCODING: BASE64", "FILECRC: @1FE869C PIECECRC: 0DC7ECDC"},
         true,
         {"FILENAME: key.bin", "PIECENO: 1 NEEDED: 9 TOTAL: 27 ENCODING: BASE64", "FILECRC: 01FE869C PIECECRC: 0DC7ECDC"}},
        {{"FILENAME: key.bin", "PIECENO: 1 NEEDED: 9 TOTAL: 27 ENCODING: BASE64", "FILECRC: 718E2528 PIECECRC: 62FOQA53A"},
         true,  // O and Q, both read for one 0
         {"FILENAME: key.bin", "PIECENO: 1 NEEDED: 9 TOTAL: 27 ENCODING: BASE64", "FILECRC: 718E2528 PIECECRC: 62F0A53A"}},
        {{"FILENAME: key.bin", "PIECENO: 1 NEEDED: 9 TOTAL: 27 ENCODING: BASE64", "FILECRC: 718E2528 PIECECRC: 4DBG6AB6A"},
         true,
         {"FILENAME: key.bin", "PIECENO: 1 NEEDED: 9 TOTAL: 27 ENCODING: BASE64", "FILECRC: 718E2528 PIECECRC: 4DB6AB6A"}},
        {{"FILENAME: key.bin", "PIECENO: 1 NEEDED: 9 TOTAL: 27 ENCODING: BASE64", "FILECRC: 718E2528 PIECECRC: 1D8CE15B1"},
         true,  // no doubled digit: which one is too many is not known, and the checksum is erased
         {"FILENAME: key.bin", "PIECENO: 1 NEEDED: 9 TOTAL: 27 ENCODING: BASE64",
          "FILECRC: 718E2528 PIECECRC: \x1A\x1A\x1A\x1A\x1A\x1A\x1A\x1A"}},
        {{"FILENAME: key.bin", "PTECENO: 5 NEEDED: 9 TOTAL: 27 ENCODING: BASEK64", "FILECRC: 718E2528 PIECECRC: 7FA31F1D"},
         true,  // a letter read as another, one added: each label still in its place
         {"FILENAME: key.bin", "PIECENO: 5 NEEDED: 9 TOTAL: 27 ENCODING: BASE64", "FILECRC: 718E2528 PIECECRC: 7FA31F1D"}},
        {{"FILENAME: key.bin", "PIECEN: 5 NEDED: 9 TOTAL: 27 ENCODING: BASE64", "FILECRC: 718E2528 PIECECRC: 7FA31F1D"},
         true,  // a letter lost in each of two labels
         {"FILENAME: key.bin", "PIECENO: 5 NEEDED: 9 TOTAL: 27 ENCODING: BASE64", "FILECRC: 718E2528 PIECECRC: 7FA31F1D"}},
        {{"FILENAME: key.bin", "PIECENO: 5 NEEDED: 9 TOTAL: 27 ENCODING: BASE64", "FILECRC: 718E2528 PIECECR: 7FA31F1D"},
         true,
         {"FILENAME: key.bin", "PIECENO: 5 NEEDED: 9 TOTAL: 27 ENCODING: BASE64", "FILECRC: 718E2528 PIECECRC: 7FA31F1D"}},
        {{"FILENAME: key.bin", "PTECEMO: 5 NEEDED: 9 TOTAL: 27 ENCODING: BASE64", "FILECRC: 718E2528 PIECECRC: 7FA31F1D"},
         false,  // two letters read as others: too far from its label
         {"FILENAME: key.bin", "PTECEMO: 5 NEEDED: 9 TOTAL: 27 ENCODING: BASE64", "FILECRC: 718E2528 PIECECRC: 7FA31F1D"}},
        {{"FILENAME: key.bin", "PIECENO: 1 NEEDED: 9 TOTAL: 27 ENCODING: BASE64", "FILECRC: 718E2528 PIECECRC: 7FA31F1D"},
         true,
         {"FILENAME: key.bin", "PIECENO: 1 NEEDED: 9 TOTAL: 27 ENCODING: BASE64", "FILECRC: 718E2528 PIECECRC: 7FA31F1D"}},
        {{"FILENAME: key.bin", "PIECES: 1 NEEDED: 9 TOTAL: 27 ENCODING: BASE64", "FILECRC: 718E2528 PIECECRC: 7FA31F1D"},
         false,
         {"FILENAME: key.bin", "PIECES: 1 NEEDED: 9 TOTAL: 27 ENCODING: BASE64", "FILECRC: 718E2528 PIECECRC: 7FA31F1D"}},
        {{"FILENAME: key.bin", "PIECENO: 1 NEEDED: 9 TOTAL: 27", "FILECRC: 718E2528 PIECECRC: 7FA31F1D"},
         false,
         {"FILENAME: key.bin", "PIECENO: 1 NEEDED: 9 TOTAL: 27", "FILECRC: 718E2528 PIECECRC: 7FA31F1D"}},
    };
    for (const auto& c : cases) {
        std::array<std::string, 3> lines = c.read;
        EXPECT_EQ(RepairOcrHeaderLines(lines), c.repaired) << c.read[1];
        EXPECT_EQ(lines, c.lines);
    }
}

// FILECRCs and PIECECRCs as OCR read them: what the confusions cannot turn into 8 hex digits is
// erased, by character where the length is right, whole where it is not.
TEST(OcrLineRepair, PieceChecksumsMisread) {
    const std::string erased(8, ERASED_CHARACTER);
    const struct {
        std::string read;      // the FILECRC line as read
        bool repaired;
        std::string repairedTo;  // the FILECRC line given back
    } cases[] = {
        {"FILECRC: 718E2528 PIECECRC: A314469R", true, "FILECRC: 718E2528 PIECECRC: A314469\x1A"},  // E read as R
        {"FILECRC: 718E2528 PIECECRC: A3I4469R", true, "FILECRC: 718E2528 PIECECRC: A314469\x1A"},
        {"FILECRC: 718E2528 PIECECRC: XY14469E", true, "FILECRC: 718E2528 PIECECRC: \x1A\x1A" "14469E"},
        {"FILECRC: 718E2528 PIECECRC: 5DO0O50B53", true, "FILECRC: 718E2528 PIECECRC: 5D050B53"},  // one 0 read as O0O
        {"FILECRC: 6DO0ED223 PIECECRC: 82469D7F", true, "FILECRC: 6D0ED223 PIECECRC: 82469D7F"},  // O0 for 0, beside a 22
        {"FILECRC: 718E2528 PIECECRC: 5D00050B53", true, "FILECRC: 718E2528 PIECECRC: " + erased},  // which 0s, unknown
        {"FILECRC: 718E2528 PIECECRC: 5DD0050B3", true, "FILECRC: 718E2528 PIECECRC: " + erased},   // which pair, unknown
        {"FILECRC: 718E2528 PIECECRC: DC7ECDC", true, "FILECRC: 718E2528 PIECECRC: " + erased},     // its first 0 lost
        {"FILECRC: 718E2528 PIECECRC: 0DC7ECDCC", true, "FILECRC: 718E2528 PIECECRC: 0DC7ECDC"},    // one doubled digit
        {"FILECRC: 718E2528 PIECECRC: 0DC7ECDC", true, "FILECRC: 718E2528 PIECECRC: 0DC7ECDC"},
        {"FILECRC: 718E252 PIECECRC: 0DC7ECDC", true, "FILECRC: " + erased + " PIECECRC: 0DC7ECDC"},  // a digit lost
        {"FILECRC: 718562528 PIECECRC: 0DC7ECDC", true, "FILECRC: " + erased + " PIECECRC: 0DC7ECDC"},  // one added, no run
        {"FILECRC: 718E2528 PIECECRC: 0DC7ECDC", true, "FILECRC: 718E2528 PIECECRC: 0DC7ECDC"},
        {"FILECRC: 718EXY28 PIECECRC: 0DC7ECDC", true, "FILECRC: 718E\x1A\x1A" "28 PIECECRC: 0DC7ECDC"},
        {"FILECRC: 7I8E2S28 PIECECRC: 0DC7ECDC", true, "FILECRC: 718E2528 PIECECRC: 0DC7ECDC"},  // confusions undone
        {"FILECRC: 71888E2528 PIECECRC: 0DC7ECDC", true, "FILECRC: " + erased + " PIECECRC: 0DC7ECDC"},  // which 8s, unknown
        {"FILECRC: 718R2528 PIECECRC: 0DC7ECDX", true, "FILECRC: 718\x1A" "2528 PIECECRC: 0DC7ECD\x1A"},  // both
        {"FILECRC: 718E2528 PIECECRC:", false, "FILECRC: 718E2528 PIECECRC:"},  // a field never written
    };
    for (const auto& c : cases) {
        std::array<std::string, 3> lines = {"FILENAME: key.bin", "PIECENO: 14 NEEDED: 9 TOTAL: 27 ENCODING: BASE64", c.read};
        EXPECT_EQ(RepairOcrHeaderLines(lines), c.repaired) << c.read;
        EXPECT_EQ(lines[2], c.repairedTo) << c.read;
    }
}

TEST(OcrLineRepair, ChecksumsThatDifferOnlyByConfusedHexDigits) {
    EXPECT_TRUE(MayBeOcrConfusedHex("718E2528", "71862528"));
    EXPECT_TRUE(MayBeOcrConfusedHex("718E2528", "71852528"));
    EXPECT_TRUE(MayBeOcrConfusedHex("8B4D602A", "BB4D6D2A"));
    EXPECT_FALSE(MayBeOcrConfusedHex("718E2528", "718E2528"));  // the same: nothing to join
    EXPECT_FALSE(MayBeOcrConfusedHex("718E2528", "718E2529"));
    EXPECT_FALSE(MayBeOcrConfusedHex("EEE00000", "66600000"));  // three places
    EXPECT_FALSE(MayBeOcrConfusedHex("718E2528", "718E252"));
}

}  // namespace
}  // namespace parcelon
