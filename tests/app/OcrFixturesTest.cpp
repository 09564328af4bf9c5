// SPDX-License-Identifier: MIT
// Tesseract's text of printed pieces (tools/make-ocr-fixtures.sh made it): the pieces of a 2 KB key,
// 9 of 27 and 1 of 3, printed in four ways and read in four. Where the reader recovers enough rows the
// key comes back byte for byte; where it does not, nothing is written, never a wrong file.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/PieceNames.h"
#include "support/ProgramRun.h"

namespace parcelon::test {
namespace {

namespace fs = std::filesystem;

const fs::path kOcr = fs::path(PARCELON_TEST_FIXTURES) / "ocr";

struct OcrCase {
    std::string setting;  // printing-reading: the fixture's folder
    bool rebuilds;        // whether the 9 of 27 pieces rebuild the key from this setting's text
    int pieces;           // of the 27 pieces, those the rebuild reads
};

// What the readings hold, from one setting to the next: blanks inside most data lines, 1 to 8
// characters doubled or inserted in half of them, 3 to 5 confused characters a line, FILECRC's E
// read as 6 or 5 in some settings, the version's 0 as 6, blank lines between header lines. A piece
// whose PIECECRC was misread is read all the same, its rows corrected with the others'.
const std::vector<OcrCase> kOcrCases = {
    {"courier10-300", true, 27},
    {"courier10-200-wl", true, 27},
    {"courier10-300-scan-wl", true, 27},
    {"courier10-200-scan", true, 27},   // piece 14's PIECECRC read as A314469R
    {"courier12-300", true, 27},        // piece 19's PIECECRC read with two digits too many
    {"courier12-200-wl", true, 27},
    {"courier12-300-scan-wl", true, 27},
    {"courier12-200-scan", true, 27},   // every FILECRC's E read as 5 or 6
    {"dejavu9-300", true, 27},
    {"dejavu9-200-wl", true, 27},
    {"dejavu9-300-scan-wl", true, 27},  // piece 15's PIECECRC read without its first digit
    {"dejavu9-200-scan", true, 25},     // PIECENO 10 and 20 read as 16 and 26: those two are left out
    {"liberation11-300", true, 27},
    {"liberation11-200-wl", true, 27},  // piece 15's PIECECRC read without its first digit
    {"liberation11-300-scan-wl", true, 27},
    {"liberation11-200-scan", true, 27},
};

std::string TestName(const ::testing::TestParamInfo<OcrCase>& info) {
    std::string name = info.param.setting;
    std::erase(name, '-');
    return name;
}

class OcrFixture : public ::testing::TestWithParam<OcrCase> {};

TEST_P(OcrFixture, NineOfTwentySevenRebuildTheKeyOrWriteNothing) {
    const OcrCase& c = GetParam();
    ScratchDir dir;
    const ProgramResult r = RunProgram(UNPARCELON_EXE, {"-d", dir.path().string(), (kOcr / c.setting / "key-9of27.txt").string()}, dir.path());
    if (c.rebuilds) {
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(Contains(r.out, "from " + std::to_string(c.pieces) + " pieces, 0 of them intact, correcting damaged rows (9 needed, 27 made)"))
            << r.out;
        ASSERT_TRUE(fs::exists(dir / "key.bin")) << r.out << r.err;
        EXPECT_EQ(ReadFile(dir / "key.bin"), ReadFile(kOcr / "key.bin"));
    } else {
        EXPECT_NE(r.status, 0) << r.out;
        EXPECT_TRUE(Contains(r.err, "key.bin: cannot be rebuilt")) << r.err;
        EXPECT_FALSE(fs::exists(dir / "key.bin"));
    }
}

// With 2 values to spare in a row, one wrong character in two pieces' same row is already too much:
// the 1 of 3 pieces never come back from these readings, and nothing is written.
TEST_P(OcrFixture, OneOfThreeWriteNoWrongFile) {
    ScratchDir dir;
    const ProgramResult r =
        RunProgram(UNPARCELON_EXE, {"-d", dir.path().string(), (kOcr / GetParam().setting / "key-1of3.txt").string()}, dir.path());
    if (fs::exists(dir / "key.bin")) EXPECT_EQ(ReadFile(dir / "key.bin"), ReadFile(kOcr / "key.bin"));
    else EXPECT_NE(r.status, 0) << r.out;
}

// What a reader that OCRs images hands on: U+FFFD for each character it could not read, blanks
// between words. Each such character costs only the values it touches, never its line.
TEST(OcrText, UnreadableCharactersCostOnlyTheirValues) {
    ScratchDir dir;
    fs::copy_file(kOcr / "key.bin", dir / "key.bin");
    ASSERT_EQ(RunProgram(PARCELON_EXE, {"-s", "10", "-r", "200", "key.bin"}, dir.path()).status, 0);
    fs::remove(dir / "key.bin");
    std::string text;
    for (int number = 1; number <= 27; ++number) {
        char name[16];
        std::snprintf(name, sizeof name, "key.%03d", number);
        std::istringstream piece(ReadFile(dir / name));
        fs::remove(dir / name);
        int line = 0;
        for (std::string l; std::getline(piece, l); ++line) {
            if (!l.empty() && l.back() == '\r') l.pop_back();
            // Data lines: two characters unread, in other places from piece to piece, a blank after every 8th.
            if (line >= 4 && l.size() == 72) {
                for (const int at : {40 + (number + line) % 13, 10 + number % 7}) l.replace(static_cast<std::size_t>(at), 1, "\xEF\xBF\xBD");
                for (std::size_t at = 64; at > 0; at -= 8) l.insert(at, " ");
            }
            text += l + "\n\n";  // and a blank line after each, as tesseract puts between header lines
        }
    }
    WriteFile(dir / "scanned.txt", text);
    const ProgramResult r = RunProgram(UNPARCELON_EXE, {"scanned.txt"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    // A character touches one value or two: 2 to 4 of 27 erased in each of a piece's 4 full lines, none wrong.
    std::size_t clean = 0;
    for (std::size_t at = 0; (at = r.out.find(" rows erased, 0 rows corrected\n", at)) != std::string::npos; ++at) {
        const std::size_t number = r.out.rfind(' ', at - 1) + 1;
        const int erased = std::stoi(r.out.substr(number, at - number));
        EXPECT_TRUE(erased >= 8 && erased <= 16) << r.out;
        ++clean;
    }
    EXPECT_EQ(clean, 27u) << r.out;
    EXPECT_EQ(ReadFile(dir / "key.bin"), ReadFile(kOcr / "key.bin"));
}

// OCR adds a character to the short last line of most pieces: the pieces' shape is still the one
// whose last line holds whole Base64 groups, and the key comes back.
TEST(OcrText, LastLinesMostlyOneCharacterLongStillRebuild) {
    std::istringstream read(ReadFile(kOcr / "courier10-300" / "key-9of27.txt"));
    std::vector<std::string> lines;
    for (std::string l; std::getline(read, l);) lines.push_back(l);
    int lengthened = 0;
    for (std::size_t i = 1; i < lines.size() && lengthened < 14; ++i) {
        if (lines[i].find("END OF PARCELON") == std::string::npos) continue;
        std::size_t last = i - 1;
        while (last > 0 && lines[last].empty()) --last;
        lines[last] += "A";
        ++lengthened;
    }
    ASSERT_EQ(lengthened, 14);
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    ScratchDir dir;
    WriteFile(dir / "scanned.txt", text);
    const ProgramResult r = RunProgram(UNPARCELON_EXE, {"scanned.txt"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(ReadFile(dir / "key.bin"), ReadFile(kOcr / "key.bin"));
}

INSTANTIATE_TEST_SUITE_P(Settings, OcrFixture, ::testing::ValuesIn(kOcrCases), TestName);

}  // namespace
}  // namespace parcelon::test
