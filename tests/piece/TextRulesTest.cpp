// SPDX-License-Identifier: MIT
// The text rules: blanks are spaces and tabs, trimming keeps the inside, case-folding is ASCII only.
#include "parcelon/piece/TextRules.h"

#include <gtest/gtest.h>

namespace parcelon {
namespace {

TEST(TextRules, BlanksAndTrimming) {
    EXPECT_TRUE(IsBlank(' ') && IsBlank('\t'));
    EXPECT_FALSE(IsBlank('\r') || IsBlank('\n') || IsBlank('\xA0'));
    EXPECT_TRUE(IsBlankOnly("") && IsBlankOnly(" \t "));
    EXPECT_FALSE(IsBlankOnly(" x") || IsBlankOnly("\r\n"));
    const struct {
        std::string_view text, blanks, all;
    } cases[] = {
        {" \tnotes.txt \t", "notes.txt", "notes.txt"},
        {"\r\n a b \r\n", "\r\n a b \r\n", "a b"},  // only Trimmed takes line ends
        {"a  b", "a  b", "a  b"},
        {" \r\n\t", "\r\n", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TrimmedBlanks(c.text), c.blanks) << c.text;
        EXPECT_EQ(Trimmed(c.text), c.all) << c.text;
    }
}

TEST(TextRules, WordsAreSplitAtRunsOfSpacesOnly) {
    using Words = std::vector<std::string_view>;
    EXPECT_EQ(SpaceSeparatedWords("0001 07626967  2E62696E "), (Words{"0001", "07626967", "2E62696E"}));
    EXPECT_EQ(SpaceSeparatedWords("  "), Words{});
    EXPECT_EQ(SpaceSeparatedWords("a\tb c"), (Words{"a\tb", "c"}));  // a tab is inside a word here
}

TEST(TextRules, CaseFoldingIsAsciiOnly) {
    EXPECT_EQ(LowerCopy("Content-Type: Multipart/MIXED"), "content-type: multipart/mixed");
    EXPECT_EQ(LowerCopy("\xC3\x89@[`{"), "\xC3\x89@[`{");
    EXPECT_TRUE(EqualsIgnoringCase("Content-Transfer-Encoding", "content-transfer-ENCODING"));
    EXPECT_FALSE(EqualsIgnoringCase("Content-Type", "Content-Typ"));
    EXPECT_FALSE(EqualsIgnoringCase("[", "{"));  // 0x5B and 0x7B differ by the case bit, but are no letters
}

}  // namespace
}  // namespace parcelon
