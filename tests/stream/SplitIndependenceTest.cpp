// SPDX-License-Identifier: MIT
// Every stream transformation gives the same output however its input is split into puts.
//
// To cover another class, add one row to Rows(): a name, a factory that builds the chain under test
// (its output must be readable through the head after Finish) and an input that exercises it.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "parcelon/codec/Base64Decoder.h"
#include "parcelon/codec/Base64Encoder.h"
#include "parcelon/codec/CRC32.h"
#include "parcelon/codec/HashFilter.h"
#include "parcelon/codec/HexEncoder.h"
#include "parcelon/share/Polynomial.h"
#include "parcelon/share/ShareFork.h"
#include "stream/RecordingSink.h"

namespace parcelon {
namespace {

using testutil::TakeAll;

// A chain under test. `borrowed` keeps alive what the chain only borrows (a hash module, say); it
// is declared first so that it outlives the head.
struct Subject {
    std::shared_ptr<void> borrowed;
    std::unique_ptr<BufferedTransformation> head;
};

struct Row {
    std::string name;
    std::function<Subject()> make;
    std::string input;
};

// Names a row in test output instead of dumping its bytes.
void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

std::string PseudoRandomBytes(std::size_t n, word32 seed) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        s.push_back(static_cast<char>(seed >> 16));
    }
    return s;
}

template <typename T>
Subject Plain() {
    return {nullptr, std::make_unique<T>()};
}

// Encoder output with CR LF line ends and a space in the middle of the text.
std::string Base64Text(const std::string& bytes) {
    Base64Encoder encoder;
    encoder.PutBytes(reinterpret_cast<const byte*>(bytes.data()), static_cast<word16>(bytes.size()));
    encoder.Finish();
    std::string text;
    for (char c : TakeAll(encoder)) {
        if (c == '\n') text += '\r';
        text += c;
    }
    text.insert(text.begin() + static_cast<std::ptrdiff_t>(text.size() / 2), ' ');
    return text;
}

// Digit pairs in alternating case with separators, ending in a lone digit.
std::string HexText(const std::string& bytes) {
    static constexpr char lower[] = "0123456789abcdef", upper[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char* digits = i % 2 ? lower : upper;
        const byte b = static_cast<byte>(bytes[i]);
        text += {digits[b >> 4], i % 7 == 0 ? ' ' : '\n', digits[b & 15], ' '};
    }
    return text + "7";
}

// Bytes with every escaped data word FF F0 to FF FF among them, and an odd length.
std::string WithEscapes(std::size_t n, word32 seed) {
    std::string s = PseudoRandomBytes(n, seed);
    for (std::size_t i = 0; i + 1 < s.size(); i += 37) {
        s[i] = '\xFF';
        s[i + 1] = static_cast<char>(0xF0 + i % 16);
    }
    return s + "x";
}

// A random source that always answers the same, so the shares of a run can be compared.
class FixedRandom : public RandomSource {
public:
    word16 RandomWord(word16 min, word16 max) override { return static_cast<word16>(min + 4321 % (max - min + 1)); }
};

std::vector<Row> Rows() {
    return {
        {"Base64Encoder", Plain<Base64Encoder>, PseudoRandomBytes(1000, 1)},
        {"Base64Decoder", Plain<Base64Decoder>, Base64Text(PseudoRandomBytes(500, 2))},
        {"HexEncoder", Plain<HexEncoder>, PseudoRandomBytes(300, 3)},
        {"HexDecoder", Plain<HexDecoder>, HexText(PseudoRandomBytes(300, 4))},
        {"HashFilterOverCRC32",
         [] {
             auto crc = std::make_shared<CRC32>();
             return Subject{crc, std::make_unique<HashFilter>(*crc)};
         },
         PseudoRandomBytes(3000, 5)},
        {"ParcelonForkThreeOfFive", [] { return Subject{nullptr, std::make_unique<ParcelonFork>(3, 5)}; },
         WithEscapes(2000, 6)},
        {"ShareForkTwoOfThree",
         [] {
             auto random = std::make_shared<FixedRandom>();
             return Subject{random, std::make_unique<ShareFork>(*random, 2, 3)};
         },
         WithEscapes(500, 7)},
    };
}

using Feed = std::function<void(BufferedTransformation&, const std::string&)>;

const byte* At(const std::string& s, std::size_t i) { return reinterpret_cast<const byte*>(s.data()) + i; }

void Whole(BufferedTransformation& head, const std::string& input) {
    head.PutBytes(At(input, 0), static_cast<word16>(input.size()));
}

void ByteByByte(BufferedTransformation& head, const std::string& input) {
    for (char c : input) head.PutByte(static_cast<byte>(c));
}

// Blocks of 1, 2, 3, 5, 7, 11, ... 31 bytes, over and over.
void OddBlocks(BufferedTransformation& head, const std::string& input) {
    static constexpr word16 sizes[] = {1, 2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31};
    for (std::size_t i = 0, k = 0; i < input.size(); ++k) {
        const word16 n = static_cast<word16>(std::min<std::size_t>(sizes[k % std::size(sizes)], input.size() - i));
        head.PutBytes(At(input, i), n);
        i += n;
    }
}

// Single bytes, empty blocks and growing blocks in turn.
void Mixed(BufferedTransformation& head, const std::string& input) {
    for (std::size_t i = 0, k = 0; i < input.size(); ++k) {
        head.PutByte(static_cast<byte>(input[i++]));
        head.PutBytes(At(input, i), 0);
        const word16 n = static_cast<word16>(std::min<std::size_t>(k % 64, input.size() - i));
        head.PutBytes(At(input, i), n);
        i += n;
    }
}

std::string OutputOf(const Row& row, const Feed& feed) {
    Subject subject = row.make();
    feed(*subject.head, row.input);
    subject.head->Finish();
    return TakeAll(*subject.head);
}

class SplitIndependence : public ::testing::TestWithParam<Row> {};

TEST_P(SplitIndependence, AnySplitOfTheInputGivesTheOutputOfOneBlock) {
    const Row& row = GetParam();
    const std::string expected = OutputOf(row, Whole);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(OutputOf(row, ByteByByte), expected) << "byte by byte";
    EXPECT_EQ(OutputOf(row, OddBlocks), expected) << "odd blocks";
    EXPECT_EQ(OutputOf(row, Mixed), expected) << "mixed puts";
}

INSTANTIATE_TEST_SUITE_P(StreamClasses, SplitIndependence, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return info.param.name; });

}  // namespace
}  // namespace parcelon
