// SPDX-License-Identifier: MIT
// The piece names made from an input name, and the rule every data line of a body must keep.
#include "parcelon/piece/PieceFormat.h"

#include <gtest/gtest.h>

#include <string>

namespace parcelon {
namespace {

TEST(PieceNames, FromTheInputName) {
    const struct {
        std::string input, baseName, prefix;
    } cases[] = {
        {"notes.txt", "notes.txt", "notes."},
        {"dir/sub/notes.txt", "notes.txt", "notes."},
        {"C:\\dir\\notes.tar.gz", "notes.tar.gz", "notes."},  // both separators, the first '.' ends the prefix
        {"mixed\\dir/a.b", "a.b", "a."},
        {"noextension", "noextension", "noextension."},
        {".hidden", ".hidden", "."},
        {"dir/", "", "."},  // nothing after the separator
        {std::string(300, 'x') + ".txt", std::string(255, 'x'), std::string(255, 'x') + "."},  // cut to 255
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BaseName(c.input), c.baseName) << c.input;
        EXPECT_EQ(PieceNamePrefix(BaseName(c.input)), c.prefix) << c.input;
    }
}

TEST(PieceNames, ThreeDigitNumbers) {
    EXPECT_EQ(PieceName("notes.", 1), "notes.001");
    EXPECT_EQ(PieceName("notes.", 42), "notes.042");
    EXPECT_EQ(PieceName("notes.", MAX_PIECES), "notes.999");
}

TEST(PieceNamesDeathTest, AnEmptyInputNameFailsItsCheck) {
    EXPECT_DEATH(BaseName(""), "Assertion failed: i>0, file PARCELON, line 10");
}

TEST(DataLine, WholeGroupsPaddedOnlyAtTheEnd) {
    const std::string full(BASE64_LINE_LENGTH, 'A');
    const struct {
        std::string line;
        bool wellFormed;
    } cases[] = {
        {full, true},
        {"QUJD", true},
        {"QUI=", true},
        {"QQ==", true},
        {"ab+/09Zz", true},
        {"", false},
        {"QUJ", false},                          // not whole groups
        {full + "AAAA", false},                  // longer than a full line
        {"Q===", false},                         // three padding characters
        {"QQ==QUJD", false},                     // padding before the last group
        {"QU=D", false},                         // padding inside a group
        {"QUJ.", false},                         // outside the alphabet
        {std::string(68, 'A') + "AA\xC3=", false},  // a high byte near the end of a full-sized line
        {std::string("QU\0D", 4), false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsWellFormedDataLine(c.line), c.wellFormed) << '"' << c.line << '"';
}

}  // namespace
}  // namespace parcelon
