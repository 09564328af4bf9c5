// SPDX-License-Identifier: MIT
// Base64Encoder: RFC 1521 text, 72-character lines each ended by one line feed, padding at the end.
#include "parcelon/codec/Base64Encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "parcelon/stream/ByteQueue.h"

#include "stream/RecordingSink.h"

namespace parcelon {
namespace {

using testutil::RecordingSink;
using testutil::SinkLog;
using testutil::TakeAll;

// Checks the exact text a Base64Encoder writes and the calls it makes on its attachment. Encode is
// the one-shot path: put the input, Finish to write the padded last group and the closing line
// feed, then drain with TakeAll. Tests of the output calls attach a RecordingSink, whose log is
// declared before the encoder and read after it has run. The last test compares the two output
// modes on random data under both kernel choices.
std::string Encode(const std::string& input) {
    Base64Encoder encoder;
    encoder.PutBytes(reinterpret_cast<const byte*>(input.data()), static_cast<word16>(input.size()));
    encoder.Finish();
    return TakeAll(encoder);
}

// For FF FF the sixteen bits split as 111111 111111 1111, and the last four are filled to 111100,
// which is 60, the character 8.
TEST(Base64Encoder, ShortInputsArePaddedAndEndInALineFeed) {
    const struct {
        std::string input, text;
    } cases[] = {
        {"", ""},  // not even a line feed
        {"f", "Zg==\n"},
        {"fo", "Zm8=\n"},
        {"foo", "Zm9v\n"},
        {"foob", "Zm9vYg==\n"},
        {"foobar", "Zm9vYmFy\n"},
        {"\xFF", "/w==\n"},       // the low bits no input bit fills are zero
        {"\xFF\xFF", "//8=\n"},
        {std::string("\xFB\xEF\xBE", 3), "++++\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(Encode(c.input), c.text) << '"' << c.input << '"';
}

TEST(Base64Encoder, FiftyFourBytesFillExactlyOneLine) {
    EXPECT_EQ(Encode(std::string(54, '\0')), std::string(72, 'A') + "\n");
}

TEST(Base64Encoder, FiftyFiveBytesStartASecondLine) {
    EXPECT_EQ(Encode(std::string(55, '\0')), std::string(72, 'A') + "\nAA==\n");
}

TEST(Base64Encoder, EveryLineButTheLastHoldsSeventyTwoCharacters) {
    std::string input;
    for (int i = 0; i < 1000; ++i) input.push_back(static_cast<char>(i * 37));
    const std::string text = Encode(input);
    // The loop below counts a line only when it finds its line feed, so an unended last line would
    // otherwise go unmeasured.
    ASSERT_EQ(text.back(), '\n');
    std::size_t start = 0, lines = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1, ++lines) {
        const std::size_t length = end - start;
        // A line feed with text after it ends a full line. The last line holds the 1000 - 18 * 54
        // = 28 bytes left, which make 10 groups or 40 characters.
        if (end + 1 < text.size())
            EXPECT_EQ(length, 72u) << "line " << lines;
        else
            EXPECT_EQ(length, 4 * ((1000 % 54 + 2) / 3)) << "last line";
    }
    // 18 full lines and the one with the remaining 28 bytes, 19 in all.
    EXPECT_EQ(lines, 1000 / 54 + 1);
    EXPECT_EQ(text.find('\r'), std::string::npos);
}

TEST(Base64Encoder, EachCharacterIsItsOwnPutByte) {
    SinkLog log;
    Base64Encoder encoder(new RecordingSink(log));
    encoder.PutBytes(reinterpret_cast<const byte*>("foob"), 4);
    encoder.Finish();
    std::vector<std::string> expected(9, "PutByte");  // 8 characters and the line feed
    expected.push_back("Finish");
    EXPECT_EQ(log.calls, expected);
    EXPECT_EQ(log.Text(), "Zm9vYg==\n");
}

TEST(Base64Encoder, EmptyInputOnlyFinishesTheAttachment) {
    SinkLog log;
    Base64Encoder encoder(new RecordingSink(log));
    encoder.Finish();
    // Comparing the whole call list also rules out a stray PutByte, such as a line feed for an
    // empty text.
    EXPECT_EQ(log.calls, std::vector<std::string>{"Finish"});
}

TEST(Base64Encoder, EndInputStartsTheNextTextAfresh) {
    SinkLog log;
    Base64Encoder encoder(new RecordingSink(log));
    encoder.PutBytes(reinterpret_cast<const byte*>("fo"), 2);
    // Ends the text as Finish would, with padding and a line feed, so the next bytes open a new
    // group on a new line. If the two bytes were carried over, foo would be encoded as the tail of
    // fofoo.
    encoder.EndInput();
    encoder.EndInput();  // nothing new since the last end: nothing more
    encoder.PutBytes(reinterpret_cast<const byte*>("foo"), 3);
    encoder.EndInput();
    EXPECT_EQ(log.Text(), "Zm8=\nZm9v\n");
}

// The block output of the kernels, for either choice, is the text of the character-by-character
// output, whatever the splits of the input.
TEST(Base64Encoder, BlockOutputIsTheCharacterByCharacterText) {
    std::mt19937 rng(3);
    std::vector<byte> data(5000);
    for (byte& b : data) b = static_cast<byte>(rng());
    for (const KernelChoice kernel : {KernelChoice::Scalar, KernelChoice::Fastest}) {
        Base64Encoder perCharacter(new ByteQueue(256), Base64Encoder::Output::PerCharacter, kernel);
        Base64Encoder blocks(new ByteQueue(256), Base64Encoder::Output::Blocks, kernel);
        for (std::size_t at = 0; at < data.size();) {
            // Pieces of 0 to 199 bytes end inside three-byte groups and inside 54-byte lines, so
            // both encoders must carry a remainder from call to call. Both get the same pieces.
            const std::size_t n = std::min<std::size_t>(data.size() - at, rng() % 200);
            perCharacter.PutBytes(data.data() + at, static_cast<word16>(n));
            blocks.PutBytes(data.data() + at, static_cast<word16>(n));
            at += n;
        }
        perCharacter.Finish();
        blocks.Finish();
        // This shows only that the modes agree; the format itself is held by the fixed texts in
        // the tests above.
        EXPECT_EQ(TakeAll(blocks), TakeAll(perCharacter));
    }
}

}  // namespace
}  // namespace parcelon
