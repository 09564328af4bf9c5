// SPDX-License-Identifier: MIT
// PageOcrLines: the pitch of a monospaced print is found from the characters' boxes, and a line is
// written with the characters lost between others put back where the grid says they stood.
#include "app/PageOcrLines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace parcelon {
namespace {

constexpr int PITCH = 22;  // pixels from one character to the next
constexpr int WIDTH = 14;  // of a character's box

// A line of words, each character at its column on the grid; '_' in a word is a column whose
// character the OCR lost, '~' one it read with a confidence of 10.
OcrSymbolLine LineOf(const std::vector<std::string>& words) {
    OcrSymbolLine line;
    int column = 0;
    for (const std::string& word : words) {
        for (std::size_t k = 0; k < word.size(); ++k, ++column) {
            if (word[k] == '_') continue;
            OcrSymbol symbol;
            symbol.text = word[k] == '~' ? "7" : std::string(1, word[k]);
            symbol.left = column * PITCH + 3;
            symbol.right = symbol.left + WIDTH;
            symbol.confidence = word[k] == '~' ? 10.0F : 95.0F;
            symbol.startsWord = k == 0 || (k == 1 && word[0] == '_');
            line.push_back(symbol);
        }
        ++column;  // the blank
    }
    return line;
}

TEST(PageOcrLines, ThePitchIsTheMedianStepWithinWordsAndNoneOnTooFewCharacters) {
    std::vector<OcrSymbolLine> lines;
    for (int k = 0; k < 4; ++k) lines.push_back(LineOf({"0012", "3F2A09C1", "77_0B2D4", "9C1E"}));
    EXPECT_EQ(DoubleCharacterPitch(lines), 2 * PITCH);
    EXPECT_EQ(DoubleCharacterPitch({LineOf({"0012", "3F2A09C1"})}), 0);
    EXPECT_EQ(DoubleCharacterPitch({}), 0);
}

TEST(PageOcrLines, LinesAreWrittenWithLostCharactersAndUnsureOnesMarked) {
    const struct {
        std::vector<std::string> words;
        OcrWriting writing;
        const char* text;
    } cases[] = {
        // As read, whatever the gaps.
        {{"0012", "3F2A_9C1", "77E0B2D4"}, {}, "0012 3F2A9C1 77E0B2D4\n"},
        // One or two lost inside a word are put back; three are a blank not seen, left alone.
        {{"0012", "3F2A_9C1", "7__0B2D4"}, {-1.0F, {}, 2 * PITCH, "0"}, "0012 3F2A09C1 7000B2D4\n"},
        {{"3F2A___1"}, {-1.0F, {}, 2 * PITCH, "0"}, "3F2A1\n"},
        // A character lost at a word's edge leaves no gap inside it.
        {{"_F2A09C1", "77E0B2D_"}, {-1.0F, {}, 2 * PITCH, "0"}, "F2A09C1 77E0B2D\n"},
        // Unsure characters marked, and lost ones marked as unknown too.
        {{"3F~A_9C1"}, {20.0F, "?", 2 * PITCH, "?"}, "3F?A?9C1\n"},
        {{"3F~A09C1"}, {5.0F, "?", 0, {}}, "3F7A09C1\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(WrittenLines({LineOf(c.words)}, c.writing), c.text) << c.text;
    EXPECT_EQ(WrittenLines({LineOf({"AB"}), {}, LineOf({"CD"})}, {}), "AB\nCD\n");
}

}  // namespace
}  // namespace parcelon
