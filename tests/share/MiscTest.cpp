// SPDX-License-Identifier: MIT
// SecBlock's bounds check and the word and bit utilities of module MISC.
#include "parcelon/share/Misc.h"

#include <gtest/gtest.h>

#include <cstring>

namespace parcelon {
namespace {

// Holds small memory and arithmetic helpers to results worked out by hand. Byte order is checked
// on raw bytes copied in and out with memcpy, so the expected patterns hold on hosts of either
// endianness. Broken preconditions are checked with death tests, which run the call in a child
// process and match what it prints, so a change to an assertion's text fails here as well.
TEST(SecBlockDeathTest, IndexAtSizeFailsTheBoundsCheck) {
    SecBlock<word16> block(4);
    block[3] = 7;  // the last element is fine
    EXPECT_EQ(block[3], 7);
    EXPECT_DEATH(block[4] = 1, "Assertion failed: index<size, file MISC, line 218");
    // Const access is a separate overload with its own assertion text, so it needs its own death
    // test.
    const SecBlock<word16>& readOnly = block;
    EXPECT_DEATH(static_cast<void>(readOnly[4]), "Assertion failed: index<size, file MISC, line 220");
}

TEST(ReverseBytes, SwapsWithinWordsAndWorksInPlace) {
    const byte input[4] = {0x12, 0x34, 0x56, 0x78};
    word16 words16[2];
    std::memcpy(words16, input, 4);
    // Source and destination are the same buffer, so a word must be read before it is overwritten.
    // The length counts bytes: 4 covers two words.
    ReverseBytes16(words16, words16, 4);
    const byte swapped16[4] = {0x34, 0x12, 0x78, 0x56};
    EXPECT_EQ(std::memcmp(words16, swapped16, 4), 0);

    word32 word;
    std::memcpy(&word, input, 4);
    word32 reversed;
    ReverseBytes32(&reversed, &word, 4);
    const byte swapped32[4] = {0x78, 0x56, 0x34, 0x12};
    EXPECT_EQ(std::memcmp(&reversed, swapped32, 4), 0);
}

TEST(ReverseBytesDeathTest, ByteCountMustBeWholeWords) {
    word32 words[2] = {};
    EXPECT_DEATH(ReverseBytes16(reinterpret_cast<word16*>(words), reinterpret_cast<word16*>(words), 3),
                 "Assertion failed: byteCount%2==0, file MISC, line 12");
    // 6 is a whole number of 16-bit words but not of 32-bit ones (6 % 4 = 2).
    EXPECT_DEATH(ReverseBytes32(words, words, 6), "Assertion failed: byteCount%4==0, file MISC, line 20");
}

TEST(XorBytes, CombinesOnlyCountBytes) {
    byte dest[3] = {0x0F, 0xF0, 0xAA};
    const byte src[3] = {0xFF, 0xFF, 0xFF};
    // A count of zero must leave dest untouched, even though src has bytes to offer.
    XorBytes(dest, src, 0);
    EXPECT_EQ(dest[0], 0x0F);
    XorBytes(dest, src, 2);
    EXPECT_EQ(dest[0], 0xF0);
    EXPECT_EQ(dest[1], 0x0F);
    EXPECT_EQ(dest[2], 0xAA);
}

// Parity is 1 for an odd number of set bits; the precisions are the fewest bytes and bits that
// hold the value, 0 for zero. 0x10000 has one set bit and needs 17 bits, hence 3 bytes.
struct WordCase {
    word32 value;
    unsigned parity, bytePrecision, bitPrecision;
};

TEST(WordUtilities, ParityAndPrecision) {
    const WordCase cases[] = {
        {0, 0, 0, 0},          {1, 1, 1, 1},          {3, 0, 1, 2},         {0xFF, 0, 1, 8},
        {0x100, 1, 2, 9},      {0xFFFF, 0, 2, 16},    {0x10000, 1, 3, 17},  {0x01000000, 1, 4, 25},
        {0x80000000, 1, 4, 32}, {0xFFFFFFFF, 0, 4, 32}, {0xFFF0, 0, 2, 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(Parity(c.value), c.parity);
        EXPECT_EQ(BytePrecision(c.value), c.bytePrecision);
        EXPECT_EQ(BitPrecision(c.value), c.bitPrecision);
    }
}

TEST(WordUtilities, CropBits) {
    // Shifting a 32-bit word by 32 or more is undefined in C++, so the rows for 32 and 40 bits
    // check that the value comes back whole.
    const struct {
        word32 value;
        int bits;
        word32 expected;
    } cases[] = {
        {0xFFFFFFFF, 0, 0},     {0x1234, 8, 0x34},          {0x1234, 16, 0x1234},       {0xFFFFFFFF, 1, 1},
        {0xFFFFFFFF, 31, 0x7FFFFFFF}, {0xDEADBEEF, 32, 0xDEADBEEF}, {0xDEADBEEF, 40, 0xDEADBEEF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.value << " to " << std::dec << c.bits << " bits");
        EXPECT_EQ(CropBits(c.value, c.bits), c.expected);
    }
}

}  // namespace
}  // namespace parcelon
