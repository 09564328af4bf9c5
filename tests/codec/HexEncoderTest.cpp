// SPDX-License-Identifier: MIT
// HexEncoder and HexDecoder: digit pairs in byte order, upper case out, either case in.
#include "parcelon/codec/HexEncoder.h"

#include <gtest/gtest.h>

#include "stream/RecordingSink.h"

namespace parcelon {
namespace {

using testutil::RecordingSink;
using testutil::SinkLog;
using testutil::TakeAll;

// Sends input through hex filters and checks the text, the bytes or the calls that result. Through
// takes a filter as an rvalue so that a test can pass a temporary, even a chain such as an encoder
// with a decoder attached; it puts the input, finishes and returns what TakeAll drains. Tests that
// watch single calls or use a filter twice build their own.
std::string Through(Filter&& filter, const std::string& input) {
    filter.PutBytes(reinterpret_cast<const byte*>(input.data()), static_cast<word16>(input.size()));
    filter.Finish();
    return TakeAll(filter);
}

TEST(HexEncoder, BytesBecomeUpperCasePairsInOrder) {
    // The explicit length is needed because the first byte is zero and would end a plain C string
    // at once.
    EXPECT_EQ(Through(HexEncoder(), std::string("\x00\x7F\xA5\xFF", 4)), "007FA5FF");
    EXPECT_EQ(Through(HexEncoder(), "\x26\x39\xF4\xCB"), "2639F4CB");
}

TEST(HexEncoder, EachDigitIsItsOwnPutByte) {
    SinkLog log;
    HexEncoder encoder(new RecordingSink(log));
    encoder.PutBytes(reinterpret_cast<const byte*>("\x01\x02"), 2);
    encoder.PutByte(0x03);
    // Three bytes give six puts, and they are checked without Finish, so no digit may be held
    // back.
    EXPECT_EQ(log.calls, std::vector<std::string>(6, "PutByte"));
    EXPECT_EQ(log.Text(), "010203");
}

TEST(HexEncoder, FinishWithoutInputPutsNothing) {
    SinkLog log;
    HexEncoder encoder(new RecordingSink(log));
    encoder.Finish();
    EXPECT_EQ(log.calls, std::vector<std::string>{"Finish"});
}

TEST(HexDecoder, SkipsNonDigitsAndAcceptsEitherCase) {
    const std::string digest("\x26\x39\xF4\xCB", 4);
    EXPECT_EQ(Through(HexDecoder(), "2639f4cb"), digest);
    EXPECT_EQ(Through(HexDecoder(), "26 39 F4 CB "), digest);
    EXPECT_EQ(Through(HexDecoder(), "2\n6 3-9xF\r4gC:B"), digest);  // even between the digits of a pair
}

TEST(HexDecoder, EndInputDropsALoneDigit) {
    HexDecoder decoder;
    decoder.PutBytes(reinterpret_cast<const byte*>("ABC"), 3);
    // AB is already a whole byte; the C waiting for its partner is discarded here.
    decoder.Finish();
    decoder.PutBytes(reinterpret_cast<const byte*>("12"), 2);  // pairs up afresh, not as C1 and a lone 2
    decoder.Finish();
    EXPECT_EQ(TakeAll(decoder), "\xAB\x12");
}

TEST(HexDecoder, RoundTripsEveryByteValue) {
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    // The encoder feeds the attached decoder, so 256 bytes become 512 digits and then the same 256
    // bytes again.
    EXPECT_EQ(Through(HexEncoder(new HexDecoder), all), all);
}

TEST(HexDigits, ValueOfEitherCaseAndTheTextOfBytes) {
    const struct {
        char c;
        int value;
    } cases[] = {{'0', 0}, {'9', 9}, {'A', 10}, {'f', 15}, {'F', 15}, {'G', -1}, {'g', -1}, {'/', -1}, {':', -1}, {'@', -1}, {'\0', -1}};
    // The characters /, : and @ stand directly beside the digit and upper-case ranges, so a bound
    // off by one shows up.
    for (const auto& c : cases) EXPECT_EQ(HexDigitValue(c.c), c.value) << c.c;
    const byte digest[] = {0x26, 0x39, 0xF4, 0xCB};
    EXPECT_EQ(UpperHex(digest), "2639F4CB");  // as HexEncoder writes them
    EXPECT_EQ(UpperHex({}), "");
}

}  // namespace
}  // namespace parcelon
