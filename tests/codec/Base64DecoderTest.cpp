// SPDX-License-Identifier: MIT
// Base64Decoder: skips everything outside the alphabet and decodes a final partial group.
#include "parcelon/codec/Base64Decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "parcelon/codec/Base64Encoder.h"
#include "parcelon/stream/ByteQueue.h"
#include "stream/RecordingSink.h"

namespace parcelon {
namespace {

using testutil::TakeAll;

// Feeds Base64 text to a Base64Decoder and compares the bytes that come out with known answers or
// with the data that was encoded. Decode is the one-shot path: it puts the whole text, calls
// Finish so that a partial last group is written out, and drains the decoder with TakeAll. Tests
// that need two texts in a row, an encoder in front or a chosen kernel build their own chain
// instead.
std::string Decode(const std::string& text) {
    Base64Decoder decoder;
    decoder.PutBytes(reinterpret_cast<const byte*>(text.data()), static_cast<word16>(text.size()));
    decoder.Finish();
    return TakeAll(decoder);
}

TEST(Base64Decoder, DecodesWithOrWithoutPadding) {
    const struct {
        std::string text, bytes;
    } cases[] = {
        {"", ""},
        {"Zg==\n", "f"},
        {"Zg", "f"},
        {"Zm8=", "fo"},
        {"Zm8", "fo"},
        {"Zm9vYmFy\n", "foobar"},
        {"/w==", "\xFF"},
        {"Z", "d"},  // a lone value yields its six bits shifted up: 25 << 2
    };
    for (const auto& c : cases) EXPECT_EQ(Decode(c.text), c.bytes) << '"' << c.text << '"';
}

TEST(Base64Decoder, SkipsLineEndsSpacesAndPadAnywhere) {
    EXPECT_EQ(Decode("Zm\r\n9v Ym\nF y\r\n"), "foobar");
    EXPECT_EQ(Decode("=Z=m=9=v="), "foo");
}

TEST(Base64Decoder, PadInTheMiddleDoesNotEndAText) {
    // "Zg==" twice reads as the one group "ZgZg", which is not "ff".
    EXPECT_EQ(Decode("Zg==Zg=="), "f\x06\x60");
}

TEST(Base64Decoder, EndInputStartsTheNextTextAfresh) {
    Base64Decoder decoder;
    decoder.PutBytes(reinterpret_cast<const byte*>("Zm8"), 3);
    // Without a reset here the characters would run on as the group Zm8Z and a lone g. The decoded
    // bytes of both texts stay queued until the single TakeAll.
    decoder.Finish();
    decoder.PutBytes(reinterpret_cast<const byte*>("Zg=="), 4);
    decoder.Finish();
    EXPECT_EQ(TakeAll(decoder), "fof");
}

TEST(Base64Decoder, UndoesTheEncoderForEveryLengthUpToThreeLines) {
    std::string input;
    // Runs to 164 bytes: 54 bytes fill a line, so the lengths pass the line ends at 54, 108 and
    // 162 with every remainder modulo 3.
    for (int length = 0; length <= 3 * 54 + 2; ++length) {
        Base64Encoder chain(new Base64Decoder);
        chain.PutBytes(reinterpret_cast<const byte*>(input.data()), static_cast<word16>(input.size()));
        chain.Finish();
        ASSERT_EQ(TakeAll(chain), input) << "length " << length;
        input.push_back(static_cast<char>(length * 101 + 7));
    }
}

TEST(Base64Decoder, DecodesTheSameWithBothKernelsWhateverStandsBetweenTheCharacters) {
    std::mt19937 rng(4);
    std::vector<byte> data(3000);
    for (byte& b : data) b = static_cast<byte>(rng());
    Base64Encoder encoder(new ByteQueue(256));
    encoder.PutBytes(data.data(), static_cast<word16>(data.size()));
    encoder.Finish();
    std::string text = TakeAll(encoder);
    for (std::size_t i = 0; i < 40; ++i) text.insert(text.begin() + static_cast<long>(rng() % text.size()), '\r');
    for (const KernelChoice kernel : {KernelChoice::Scalar, KernelChoice::Fastest}) {
        Base64Decoder decoder(new ByteQueue(256), kernel);
        for (std::size_t at = 0; at < text.size();) {
            // The remainder may be 0, so empty puts occur too, and cuts fall inside four-character
            // groups. The generator runs on between kernels, so each gets its own splits.
            const std::size_t n = std::min<std::size_t>(text.size() - at, rng() % 700);
            decoder.PutBytes(reinterpret_cast<const byte*>(text.data()) + at, static_cast<word16>(n));
            at += n;
        }
        decoder.Finish();
        EXPECT_EQ(TakeAll(decoder), std::string(data.begin(), data.end()));
    }
}

}  // namespace
}  // namespace parcelon
