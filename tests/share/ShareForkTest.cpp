// SPDX-License-Identifier: MIT
// ShareFork and ParcelonFork: piece streams byte for byte, the symbol stream and the stream header;
// the same pieces with every kernel and batch, as the polynomials define them.
#include "parcelon/share/ShareFork.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "parcelon/share/Field.h"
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
    ShareFork fork(random, 3, 3);
    fork.PutBytes(test::Text("ab").data(), 2);
    fork.Finish();
    // Symbols 24930, 65520, 32767 with coefficients (1, 2), (3, 4), (5, 6): s + a x + b x^2 at x = 2.
    EXPECT_EQ(random.requests.size(), 6u);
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

// The pieces of a fork fed in random slices.
std::vector<Bytes> Split(int m, int n, const Bytes& input, KernelChoice kernel, unsigned seed) {
    ParcelonFork fork(m, n, kernel);
    std::mt19937 rng(seed);
    for (std::size_t at = 0; at < input.size();) {
        const std::size_t slice = std::min<std::size_t>(input.size() - at, std::uniform_int_distribution<int>(1, 20000)(rng));
        fork.PutBytes(input.data() + at, static_cast<word16>(slice));
        at += slice;
    }
    fork.Finish();
    return test::Pieces(fork);
}

// The pieces as the polynomials define them, without a fork: the symbols of the input and of its
// end marker, in groups of m completed with zeros, and every group's value at i + 1 by Horner's rule
// as piece i's next word, after the header words m and i + 1.
std::vector<Bytes> PiecesByPolynomials(int m, int n, const Bytes& input) {
    std::vector<word16> symbols;
    for (std::size_t at = 0; at + 1 < input.size(); at += 2) {
        const word16 word = static_cast<word16>(input[at] << 8 | input[at + 1]);
        if (word >= ShareFork::ESCAPE_SYMBOL) symbols.insert(symbols.end(), {ShareFork::ESCAPE_SYMBOL, static_cast<word16>(word - ShareFork::ESCAPE_SYMBOL)});
        else symbols.push_back(word);
    }
    symbols.push_back(ShareFork::ESCAPE_SYMBOL);
    symbols.push_back(input.size() % 2 != 0 ? static_cast<word16>(ShareFork::ODD_END_SYMBOL + input.back()) : ShareFork::EVEN_END_SYMBOL);
    while (symbols.size() % static_cast<std::size_t>(m) != 0) symbols.push_back(0);
    const auto putWord = [](Bytes& piece, word32 w) { piece.insert(piece.end(), {static_cast<byte>(w >> 8), static_cast<byte>(w)}); };
    std::vector<Bytes> pieces(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        Bytes& piece = pieces[static_cast<std::size_t>(i)];
        putWord(piece, static_cast<word32>(m));
        putWord(piece, static_cast<word32>(i + 1));
        for (std::size_t g = 0; g < symbols.size(); g += static_cast<std::size_t>(m))
            putWord(piece, Horner(symbols.data() + g, m, static_cast<word32>(i + 1)));
    }
    return pieces;
}

struct Counts {
    int m, n;
    std::size_t length;
};

TEST(ParcelonForkKernels, PiecesAreTheSameWithEveryKernelAndBatchAndRebuildTheInput) {
    const Counts cases[] = {{1, 2, 5001},       {2, 3, 40001}, {2, 17, 3001},  {2, 999, 701},
                            {10, 15, 30000},    {140, 210, 20001}, {3, 999, 2000}, {666, 999, 4001}};
    std::mt19937 rng(2024);
    for (const Counts& c : cases) {
        SCOPED_TRACE(std::to_string(c.m) + "/" + std::to_string(c.n));
        const Bytes input = test::EscapeRichInput(rng, c.length);
        const auto reference = PiecesByPolynomials(c.m, c.n, input);
        EXPECT_EQ(Split(c.m, c.n, input, KernelChoice::Scalar, 1), reference);
        if (Avx2Supported()) {
            EXPECT_EQ(Split(c.m, c.n, input, KernelChoice::Fastest, 2), reference);
        }
        // The join from the m highest-numbered pieces, with either kernel.
        const std::vector<Bytes> last(reference.end() - c.m, reference.end());
        EXPECT_EQ(test::JoinParcelon(c.m, last, KernelChoice::Scalar), input);
        if (Avx2Supported()) {
            EXPECT_EQ(test::JoinParcelon(c.m, last, KernelChoice::Fastest), input);
        }
    }
}

TEST(ParcelonForkKernels, TheEndMarkerCompletesItsGroupOrTheNext) {
    // Bytes that escape nothing, so that the length alone says where the two end symbols fall: in
    // the open group, across the last place of one, or at the start of a new one.
    // Every length up to 2m + 3 bytes, and at 666/999 those around 665 symbols.
    for (const Counts c : {Counts{1, 2, 0}, Counts{3, 5, 0}, Counts{10, 15, 0}, Counts{666, 999, 1327}}) {
        const std::size_t last = c.length == 0 ? 2 * static_cast<std::size_t>(c.m) + 3 : c.length + 6;
        for (std::size_t length = c.length; length <= last; ++length) {
            SCOPED_TRACE(std::to_string(c.m) + "/" + std::to_string(c.n) + ", " + std::to_string(length) + " bytes");
            const Bytes input(length, 0x41);
            const auto reference = PiecesByPolynomials(c.m, c.n, input);
            EXPECT_EQ(Split(c.m, c.n, input, KernelChoice::Scalar, 1), reference);
            if (Avx2Supported()) {
                EXPECT_EQ(Split(c.m, c.n, input, KernelChoice::Fastest, 2), reference);
            }
        }
    }
}

TEST(ParcelonForkKernels, AWholeSliceOfEscapedWordsMatchesGroupByGroupEvaluation) {
    // 50000 bytes of FF: every word is escaped, so one threshold-1 slice makes more groups than one
    // PutBytes can carry to an output.
    const Bytes input(50000, 0xFF);
    for (const KernelChoice kernel : {KernelChoice::Scalar, KernelChoice::Fastest}) {
        ParcelonFork fork(1, 2, kernel);
        test::PutAll(fork, input);
        fork.Finish();
        EXPECT_EQ(test::Pieces(fork), PiecesByPolynomials(1, 2, input));
    }
}

}  // namespace
}  // namespace parcelon
