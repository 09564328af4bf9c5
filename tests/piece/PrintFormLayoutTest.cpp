// SPDX-License-Identifier: MIT
// The print form's layout: the line check, the key line, and the pages of a small piece, byte for
// byte.
#include "parcelon/piece/PrintFormLayout.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace parcelon {
namespace {

// The piece parcelon writes for a file notes.txt holding 123456789, split 1 of 2.
constexpr std::string_view NOTES_001 =
    "< START OF PARCELON PIECE - FORMAT VERSION 1.0 >\r\n"
    "FILENAME: notes.txt\r\n"
    "PIECENO: 1 NEEDED: 1 TOTAL: 2 ENCODING: BASE64\r\n"
    "FILECRC: 2639F4CB PIECECRC: F86328A6\r\n"
    "AAEAATEyMzQ1Njc4//CAOQ==\r\n"
    "< END OF PARCELON PIECE >\r\n";

TEST(PrintLineCheck, IsCrc16CcittFalse) {
    EXPECT_EQ(PrintLineCheck("123456789"), 0x29B1);  // the CRC's published check value
    EXPECT_EQ(PrintLineCheck(""), 0xFFFF);
}

TEST(PrintLine, GroupsTheDataAndEndsInTheCheckOfNumberAndDigits) {
    const byte data[] = {0x00, 0x01, 0xAB, 0xCD, 0xEF, 0x10, 0x32, 0x54, 0x76};
    const std::string line = PrintLine(12, 4, data);
    EXPECT_EQ(line.substr(0, line.size() - 4), "0012  0001ABCD EF103254 76  ");
    char check[5];
    std::snprintf(check, sizeof check, "%04X", PrintLineCheck("00120001ABCDEF10325476"));
    EXPECT_EQ(line.substr(line.size() - 4), check);
}

TEST(PrintKey, BytesRoundTrip) {
    PrintKey key;
    key.fileDigest = {0x26, 0x39, 0xF4, 0xCB};
    key.pieceDigest = {0xF8, 0x63, 0x28, 0xA6};
    key.pieceNo = 27;
    key.needed = 9;
    key.total = 999;
    key.page = 3;
    key.pages = 4;
    key.streamLength = 0x01020304;
    const auto bytes = key.Bytes();
    const PrintKey back = PrintKey::FromBytes(bytes);
    EXPECT_TRUE(back.SamePiece(key));
    EXPECT_EQ(back.page, 3);
    EXPECT_EQ(back.Bytes(), bytes);
}

// The whole print form of the small piece, pinned: changing it changes what old prints say.
TEST(LayOutPrintForm, SmallPieceKnownAnswer) {
    const auto pages = LayOutPrintForm(NOTES_001);
    ASSERT_TRUE(pages);
    ASSERT_EQ(pages->size(), 1u);
    const PrintPage& page = pages->front();
    ASSERT_EQ(page.words.size(), 4u);
    EXPECT_EQ(page.words[0], "PARCELON PRINT FORM - piece 1 of 2 of the file notes.txt - page 1 of 1 of this piece");
    EXPECT_EQ(page.words[1], "Any 1 of the 2 pieces rebuilds the file (FILECRC 2639F4CB). Keep every page of at least 1 piece.");
    // The key line: FILECRC, PIECECRC, piece 1, needed 1, total 2, page 1 of 1, 26 bytes printed;
    // then the name's length and bytes and the piece data. The checks were worked out by hand.
    const std::vector<std::string> lines = {
        "0000  2639F4CB F86328A6 00010001 00020001 00010000 001A  F9C6",
        "0001  096E6F74 65732E74 78740001 00013132 33343536 3738FFF0 8039  8B38",
    };
    EXPECT_EQ(page.lines, lines);
}

TEST(LayOutPrintForm, RefusesTextThatIsNoWholePiece) {
    for (const std::string_view text : {std::string_view(), NOTES_001.substr(0, NOTES_001.size() - 2),
                                        NOTES_001.substr(0, 100)})
        EXPECT_FALSE(LayOutPrintForm(text)) << text;
}

}  // namespace
}  // namespace parcelon
