// SPDX-License-Identifier: MIT
// ShareFork and ParcelonFork: piece streams byte for byte, the symbol stream and the stream header.
#include "parcelon/share/ShareFork.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "parcelon/share/SecShare.h"
#include "share/ShareTestSupport.h"

namespace parcelon {
namespace {

using test::Bytes;
using test::Hex;

using test::HexPieces;
using test::Pieces;
using test::SplitParcelon;

// Any m of the n pieces are meant to be enough. Each expected piece is the big-endian threshold m,
// the position counted from 1, then one 16-bit word per group of m symbols.
struct SplitCase {
    const char* name;
    Bytes input;
    int m, n;
    std::vector<std::string> pieces;
};

// A group of m symbols holds the coefficients of a polynomial, lowest power first, and a piece
// stores its value at the piece's position. "abc" becomes the symbols 24930, 65520, 32867 and a
// zero fill, so at position 1 the first group gives 24930 + 65520 = 24929 modulo 65521, written 61
// 61. The second group is 32867 + 0x, which is 80 63 in every piece.
TEST(ParcelonFork, KnownPieces) {
    const SplitCase cases[] = {
        {"AbcTwoOfThree", test::Text("abc"), 2, 3,
         {"00 02 00 01 61 61 80 63", "00 02 00 02 61 60 80 63", "00 02 00 03 61 5F 80 63"}},
        {"AbTwoOfTwo", test::Text("ab"), 2, 2, {"00 02 00 01 61 61 7F FF", "00 02 00 02 61 60 7F FF"}},
        {"AbThreeOfThreeNeedsNoZeroFill", test::Text("ab"), 3, 3,
         {"00 03 00 01 E1 60", "00 03 00 02 61 7A", "00 03 00 03 E1 92"}},
        {"EmptyInputTwoOfThree", {}, 2, 3, {"00 02 00 01 7F FE", "00 02 00 02 00 0C", "00 02 00 03 80 0B"}},
        {"EscapedWordOneOfTwo", Hex("FF F5 01"), 1, 2,
         {"00 01 00 01 FF F0 00 05 FF F0 80 01", "00 01 00 02 FF F0 00 05 FF F0 80 01"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SplitParcelon(c.m, c.n, c.input), HexPieces(c.pieces));
    }
}

// Unlike ParcelonFork, each symbol takes a whole polynomial here, so three symbols give three
// words per piece even with a threshold of 2. The middle symbol shows the wrap: 65520 + 7 = 65527,
// which is 6 modulo 65521.
TEST(ShareFork, AbTwoOfThreeWithRandomSevens) {
    // Each symbol s gives s + 7 * (i + 1) modulo 65521 to output i.
    test::ConstantRandomSource random(7);
    ShareFork fork(random, 2, 3);
    fork.PutBytes(test::Text("ab").data(), 2);
    fork.Finish();
    EXPECT_EQ(Pieces(fork), HexPieces({"00 02 00 01 61 69 00 06 80 06", "00 02 00 02 61 70 00 0D 80 0D",
                                       "00 02 00 03 61 77 00 14 80 14"}));
}

TEST(ShareFork, DrawsThresholdMinusOneCoefficientsPerSymbol) {
    test::CountingRandomSource random;  // answers 1, 2, 3, ...
    ShareFork fork(random, 3, 2);
    fork.PutBytes(test::Text("ab").data(), 2);
    fork.Finish();
    // Symbols 24930, 65520, 32767 with coefficients (1, 2), (3, 4), (5, 6): s + a x + b x^2 at x = 2.
    EXPECT_EQ(random.requests.size(), 6u);
    // The first value is 24940 and needs no reduction; the second is 65542, which wraps to 21.
    // Piece index 1 is position 2, hence x = 2.
    const word32 atTwo[] = {(24930 + 1 * 2 + 2 * 4) % PRIME, (65520 + 3 * 2 + 4 * 4) % PRIME, (32767 + 5 * 2 + 6 * 4) % PRIME};
    Bytes expected = Hex("00 03 00 02");
    for (word32 v : atTwo) expected.insert(expected.end(), {static_cast<byte>(v >> 8), static_cast<byte>(v)});
    EXPECT_EQ(Pieces(fork)[1], expected);
}

// Input is paired into 16-bit words across calls, so a byte left over from one call must join the
// first byte of the next. The feeds split "ab" at different places, and one puts an empty block
// between the pair and the final odd byte.
TEST(ParcelonFork, PiecesDependOnlyOnTheByteSequence) {
    const Bytes abc = test::Text("abc");
    const std::vector<std::function<void(ParcelonFork&)>> feeds = {
        [&](ParcelonFork& f) { for (byte b : abc) f.PutByte(b); },
        [&](ParcelonFork& f) { f.PutBytes(abc.data(), 1); f.PutBytes(abc.data() + 1, 2); },
        [&](ParcelonFork& f) { f.PutBytes(abc.data(), 2); f.PutBytes(abc.data(), 0); f.PutByte(abc[2]); },
        [&](ParcelonFork& f) { f.PutByte(abc[0]); f.PutBytes(abc.data() + 1, 2); },
        [&](ParcelonFork& f) { for (std::size_t i = 0; i < abc.size(); ++i) f.PutBytes(abc.data() + i, 1); },
    };
    const auto whole = SplitParcelon(2, 3, abc);
    for (std::size_t k = 0; k < feeds.size(); ++k) {
        ParcelonFork fork(2, 3);
        feeds[k](fork);
        fork.Finish();
        EXPECT_EQ(Pieces(fork), whole) << "feed " << k;
    }
}

// Field values end at 65520, so a data word from FF F0 upwards is sent as FF F0 followed by its
// distance from FF F0: FF FF becomes FF F0 00 0F. The end marker also starts with FF F0 but
// continues with 7F FF after an even number of bytes, or with 80 and the last byte after an odd
// number, so the second word tells the cases apart.
TEST(ParcelonFork, HighDataWordsAreEscaped) {
    // With m = n = 1 the single piece is the header followed by the symbol stream itself.
    const struct {
        const char* input;
        const char* piece;
    } cases[] = {
        {"FF F0", "00 01 00 01 FF F0 00 00 FF F0 7F FF"},
        {"FF FF", "00 01 00 01 FF F0 00 0F FF F0 7F FF"},
        {"FF EF", "00 01 00 01 FF EF FF F0 7F FF"},
        {"FF F0 FF", "00 01 00 01 FF F0 00 00 FF F0 80 FF"},
        {"12", "00 01 00 01 FF F0 80 12"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(SplitParcelon(1, 1, Hex(c.input)), HexPieces({c.piece}));
    }
}

TEST(ParcelonFork, HeadersAreWrittenAtConstructionIntoOwnedOutputs) {
    std::vector<std::string> log;
    // The streams write to the borrowed log from their destructors, so the log is declared before
    // them and outlives the fork.
    BufferedTransformation* outputs[] = {new test::RecordingStream(log, "0"), new test::RecordingStream(log, "1")};
    {
        ParcelonFork fork(2, 2, outputs);
        EXPECT_EQ(Pieces(fork), HexPieces({"00 02 00 01", "00 02 00 02"}));
        fork.Finish();
        // The first call to Pieces drained the headers, so only the words added by Finish remain.
        EXPECT_EQ(Pieces(fork), HexPieces({"7F FE", "00 0C"}));  // the group (65520, 32767)
    }
    EXPECT_EQ(log.back(), "1 destroyed");
    EXPECT_EQ(log[log.size() - 2], "0 destroyed");
}

}  // namespace
}  // namespace parcelon
