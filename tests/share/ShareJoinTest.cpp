// SPDX-License-Identifier: MIT
// ShareJoin and ParcelonJoin: rebuilding known pieces, short pieces, and refusing pieces that do not
// fit together before anything is written; rows with words outside the field rebuilt as
// interpolation gives them, with every kernel.
#include "parcelon/share/ShareJoin.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "parcelon/share/Polynomial.h"
#include "share/ShareTestSupport.h"

namespace parcelon {
namespace {

using test::Bytes;
using test::Hex;
using test::HexPieces;
using Log = std::vector<std::string>;

// REFUSALS copies these strings during its own initialisation, so this vector has to stay defined
// above it in the same source file.
const std::vector<std::string> ABC_PIECES = {"00 02 00 01 61 61 80 63", "00 02 00 02 61 60 80 63",
                                             "00 02 00 03 61 5F 80 63"};

// A join over n endpoints that the rig owns, writing into a recording output.
template <typename JoinType>
struct JoinRig {
    // The recording output needs a live log when join is constructed, and members are initialised
    // in declaration order, so log must stay declared before join.
    explicit JoinRig(int n) : join(n, new test::RecordingStream(log, "out")) {
        for (int i = 0; i < n; ++i) endpoints.emplace_back(join.GetInterface(i));
    }

    // Hands over one complete piece before the next one starts, so the join has to hold the early
    // pieces until enough of the others have arrived.
    void FeedWhole(const std::vector<Bytes>& pieces) {
        for (std::size_t i = 0; i < pieces.size(); ++i) test::PutAll(*endpoints[i], pieces[i]);
    }

    void FeedAlternatingBytes(const std::vector<Bytes>& pieces) {
        // Each round offers one byte from every piece, and a round that feeds nothing ends the
        // loop. Starting fed at 1 lets the first round run. With lengths 3 and 1 the rounds feed
        // 2, 1, 1 and 0 bytes, so a short piece simply drops out.
        for (std::size_t at = 0, fed = 1; fed != 0; ++at) {
            fed = 0;
            for (std::size_t i = 0; i < pieces.size(); ++i)
                if (at < pieces[i].size()) endpoints[i]->PutByte(pieces[i][at]), ++fed;
        }
    }

    void FinishAll() {
        for (auto& e : endpoints) e->Finish();
    }

    bool WroteAnything() const {
        // Searching from position 0 only makes rfind a prefix test. It matches both the PutByte
        // and the PutBytes entries but not the Finish entry.
        for (const auto& entry : log)
            if (entry.rfind("out Put", 0) == 0) return true;
        return false;
    }

    Log log;
    JoinType join;
    // Declared last so that the endpoints are destroyed before the join they came from.
    std::vector<std::unique_ptr<Interface>> endpoints;
};

template <typename JoinType>
Bytes Rebuild(const std::vector<Bytes>& pieces, bool alternating, bool lengthCheck = true) {
    JoinRig<JoinType> rig(static_cast<int>(pieces.size()));
    rig.join.SetLengthCheck(lengthCheck);
    if (alternating)
        rig.FeedAlternatingBytes(pieces);
    else
        rig.FeedWhole(pieces);
    rig.FinishAll();
    EXPECT_EQ(rig.log.back(), "out Finish");
    return test::TakeAll(rig.join);
}

// Order holds zero-based indexes into all, not the positions stored in the piece headers: {2, 0}
// puts the piece with position 3 at input 0.
std::vector<Bytes> Choose(const std::vector<Bytes>& all, const std::vector<int>& order) {
    std::vector<Bytes> chosen;
    for (int i : order) chosen.push_back(all[i]);
    return chosen;
}

struct RebuildCase {
    const char* name;
    std::vector<std::string> pieces;
    std::vector<int> order;
    Bytes output;
};

// For pieces 1 and 3 of "abc" the first words are 24929 at x = 1 and 24927 at x = 3. The line
// through them is 24930 - x, giving the symbols 24930 ("ab") and 65520. The second words are both
// 80 63, so the next symbol is 80 63, which ends the stream with the odd byte "c"; the zero fill
// after it adds nothing.
TEST(ParcelonJoin, RebuildsKnownPiecesInAnyOrderAndFeeding) {
    const std::vector<std::string> abPieces = {"00 02 00 01 61 61 7F FF", "00 02 00 02 61 60 7F FF"};
    const std::vector<std::string> escapedPieces = {"00 01 00 01 FF F0 00 05 FF F0 80 01",
                                                    "00 01 00 02 FF F0 00 05 FF F0 80 01"};
    const std::vector<std::string> emptyPieces = {"00 02 00 01 7F FE", "00 02 00 02 00 0C", "00 02 00 03 80 0B"};
    const RebuildCase cases[] = {
        {"AbcFirstAndThird", ABC_PIECES, {0, 2}, test::Text("abc")},
        {"AbcThirdAndFirst", ABC_PIECES, {2, 0}, test::Text("abc")},
        {"AbcSecondAndThird", ABC_PIECES, {1, 2}, test::Text("abc")},
        {"AbcAllThree", ABC_PIECES, {1, 0, 2}, test::Text("abc")},
        {"AbBothPieces", abPieces, {0, 1}, test::Text("ab")},
        {"AbBothPiecesReversed", abPieces, {1, 0}, test::Text("ab")},
        {"EscapedWordFromFirstPiece", escapedPieces, {0}, Hex("FF F5 01")},
        {"EscapedWordFromSecondPiece", escapedPieces, {1}, Hex("FF F5 01")},
        {"EmptyInputAllThree", emptyPieces, {0, 1, 2}, {}},
        {"EmptyInputTwo", emptyPieces, {2, 1}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto pieces = Choose(HexPieces(c.pieces), c.order);
        EXPECT_EQ(Rebuild<ParcelonJoin>(pieces, false), c.output);
        EXPECT_EQ(Rebuild<ParcelonJoin>(pieces, true), c.output);
    }
}

// Each symbol is the value of its own polynomial at 0. From 24937 at x = 1 and 24944 at x = 2 the
// slope is 7, which leads back to 24930, the word "ab".
TEST(ShareJoin, RebuildsAnyTwoShareForkPieces) {
    const auto all = HexPieces({"00 02 00 01 61 69 00 06 80 06", "00 02 00 02 61 70 00 0D 80 0D",
                                "00 02 00 03 61 77 00 14 80 14"});
    const std::vector<std::vector<int>> orders = {{0, 1}, {0, 2}, {1, 2}, {2, 0}, {2, 1, 0}};
    for (const auto& order : orders) {
        SCOPED_TRACE(::testing::PrintToString(order));
        EXPECT_EQ(Rebuild<ShareJoin>(Choose(all, order), false), test::Text("ab"));
        EXPECT_EQ(Rebuild<ShareJoin>(Choose(all, order), true), test::Text("ab"));
    }
}

TEST(ParcelonJoin, OutputIsFinishedAfterTheLastEndpoint) {
    JoinRig<ParcelonJoin> rig(3);
    rig.FeedWhole(HexPieces({"00 02 00 01 7F FE", "00 02 00 02 00 0C", "00 02 00 03 80 0B"}));
    rig.endpoints[0]->Finish();
    rig.endpoints[2]->Finish();
    // Two of three inputs have ended, including the one with the highest index, yet the output
    // must not be finished. The log also shows that an empty input writes no bytes, although the
    // threshold of 2 is already met.
    EXPECT_TRUE(rig.log.empty());
    rig.endpoints[1]->Finish();
    EXPECT_EQ(rig.log, Log{"out Finish"});
}

TEST(ParcelonJoin, ShortPiecesRebuildAsFarAsEveryPieceReaches) {
    Bytes input(40);
    for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<byte>('A' + i);
    auto pieces = test::SplitParcelon(2, 3, input);  // 20 data symbols in 10 rows, then the end marker row
    pieces[0].resize(4 + 2 * 5);
    pieces[2].resize(4 + 2 * 7);
    const Bytes firstFiveGroups(input.begin(), input.begin() + 5 * 2 * 2);
    EXPECT_EQ(Rebuild<ParcelonJoin>(Choose(pieces, {0, 2}), false, false), firstFiveGroups);

    pieces[1].resize(3);  // a header that never completes: nothing at all
    EXPECT_EQ(Rebuild<ParcelonJoin>(Choose(pieces, {0, 1}), false, false), Bytes{});
}

// Two pieces of one input and one of another, longer or shorter, of the same threshold: refused as
// soon as the lengths are seen to differ, whichever piece ends first and however the bytes come.
TEST(ParcelonJoin, RefusesPiecesOfDifferentLengthsBeforeFinishingTheOutput) {
    const auto a = test::SplitParcelon(3, 5, Bytes(300, 'a'));
    const auto b = test::SplitParcelon(3, 5, Bytes(310, 'b'));  // two groups longer
    const auto shortB = test::SplitParcelon(3, 5, Bytes(100, 'b'));
    ASSERT_NE(a[0].size(), b[0].size());
    for (const auto& other : {b, shortB}) {
        const std::vector<Bytes> mixed = {a[0], a[1], other[4]};
        for (const bool alternating : {false, true}) {
            for (const std::vector<int>& endOrder : {std::vector<int>{0, 1, 2}, {2, 1, 0}, {1, 2, 0}}) {
                SCOPED_TRACE(std::to_string(other[0].size()) + (alternating ? " alternating" : " whole"));
                JoinRig<ParcelonJoin> rig(3);
                auto feedAndEnd = [&] {
                    if (alternating) rig.FeedAlternatingBytes(mixed);
                    else rig.FeedWhole(mixed);
                    for (const int i : endOrder) rig.endpoints[static_cast<std::size_t>(i)]->Finish();
                };
                EXPECT_THROW(feedAndEnd(), JoinError);
                EXPECT_TRUE(rig.log.empty() || rig.log.back() != "out Finish");
            }
        }
    }
    // Pieces of one input are as long as each other and pass.
    EXPECT_EQ(Rebuild<ParcelonJoin>(Choose(a, {4, 0, 2}), true), Bytes(300, 'a'));
}

// A piece that goes on after another has ended is refused at once.
TEST(ParcelonJoin, RefusesAPieceThatGoesOnAfterAnotherEnded) {
    const auto a = test::SplitParcelon(2, 3, Bytes(40, 'a'));
    JoinRig<ParcelonJoin> rig(2);
    rig.FeedWhole({a[0], a[1]});
    rig.endpoints[0]->Finish();
    EXPECT_THROW(rig.endpoints[1]->PutByte(0), JoinError);
}

// Only the end marker tells a whole stream from one whose pieces were all cut at the same place.
TEST(ParcelonJoin, IsCompleteOnlyOnceTheEndMarkerIsRead) {
    Bytes input(40, 'x');
    const auto pieces = test::SplitParcelon(2, 3, input);
    // The cuts leave nothing, an unfinished header, all ten data groups without the end marker,
    // and the whole piece. The third one holds all 40 input bytes and must still not count as
    // complete.
    for (const std::size_t cut : {std::size_t{0}, std::size_t{3}, std::size_t{4 + 2 * 10}, pieces[0].size()}) {
        SCOPED_TRACE(cut);
        JoinRig<ParcelonJoin> rig(2);
        for (const std::size_t i : {0u, 1u}) test::PutAll(*rig.endpoints[i], Bytes(pieces[i].begin(), pieces[i].begin() + cut));
        rig.FinishAll();
        EXPECT_EQ(rig.join.Complete(), cut == pieces[0].size());
    }
}

struct RefusalCase {
    const char* name;
    std::vector<std::string> pieces;
    const char* message;
};

// Messages count inputs from 0 but positions from 1. In the differing thresholds case the piece at
// position 1 comes first and sets the threshold the others are compared with, so position 3 is the
// one reported. 80 01 is 32769, two above the largest position.
const RefusalCase REFUSALS[] = {
    {"SamePosition", {ABC_PIECES[0], ABC_PIECES[1], ABC_PIECES[0]},
     "the pieces at inputs 0 and 2 have the same position 1"},
    {"PositionZero", {ABC_PIECES[0], "00 02 00 00 61 61 80 63"},
     "the piece at input 1 has position 0; positions start at 1"},
    {"PositionAboveRange", {"00 02 80 01 61 61 80 63", ABC_PIECES[0]},
     "the piece at input 0 has position 32769, above the largest position 32767"},
    {"ThresholdsDiffer", {ABC_PIECES[0], "00 03 00 03 E1 92", ABC_PIECES[1]},
     "the piece at position 3 needs 3 pieces, the piece at position 1 needs 2"},
    {"ThresholdZero", {"00 00 00 01 61 61", "00 00 00 02 61 61"},
     "the pieces give a threshold of 0; at least 1 piece must be needed"},
    {"OnePieceOfTwoNeeded", {ABC_PIECES[2]}, "1 piece given, 2 needed"},
    {"ThreePiecesOfFourNeeded", {"00 04 00 01 00 01", "00 04 00 02 00 02", "00 04 00 05 00 03"},
     "3 pieces given, 4 needed"},
};

template <typename JoinType>
void ExpectRefusals() {
    for (const auto& c : REFUSALS) {
        SCOPED_TRACE(c.name);
        const auto pieces = HexPieces(c.pieces);
        JoinRig<JoinType> rig(static_cast<int>(pieces.size()));
        try {
            rig.FeedWhole(pieces);
            // Reached only if no exception was thrown, since a refusal jumps straight to the
            // handler. An exception of another type is not caught here and fails the test.
            ADD_FAILURE() << "the pieces were accepted";
        } catch (const JoinError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        // Whatever follows is swallowed; only the end of input still reaches the output.
        for (auto& e : rig.endpoints) test::PutAll(*e, Hex("00 07 61 62 FF F0 7F FF"));
        rig.FinishAll();
        EXPECT_FALSE(rig.WroteAnything());
        // Nothing may be left to read either: bytes put in before and after the refusal are not to
        // appear at the output side of the join.
        EXPECT_EQ(rig.join.PendingCount(), 0u);
        EXPECT_EQ(rig.log.back(), "out Finish");
    }
}

TEST(ShareJoin, RefusesPiecesThatDoNotFitTogether) { ExpectRefusals<ShareJoin>(); }
TEST(ParcelonJoin, RefusesPiecesThatDoNotFitTogether) { ExpectRefusals<ParcelonJoin>(); }

TEST(ParcelonJoin, RefusesAsSoonAsTheLastHeaderCompletes) {
    JoinRig<ParcelonJoin> rig(2);
    const auto pieces = HexPieces({ABC_PIECES[0], ABC_PIECES[0]});
    test::PutAll(*rig.endpoints[0], pieces[0]);
    rig.endpoints[1]->PutBytes(pieces[1].data(), 3);
    // Three of the four header bytes are accepted without complaint. The fourth completes the last
    // header, and the repeated position must be refused on that very byte, before any data of the
    // second piece arrives.
    EXPECT_THROW(rig.endpoints[1]->PutByte(pieces[1][3]), JoinError);
    EXPECT_FALSE(rig.WroteAnything());
}

// The rows rebuilt one at a time by interpolation, as the join did before it used the matrix.
class OneRowAtATimeJoin : public ParcelonJoin {
public:
    using ParcelonJoin::ParcelonJoin;

protected:
    void ProcessInput(word32 available) override {
        const int n = InputCount();
        std::vector<word16> values(n);
        for (; available >= 2; available -= 2) {
            for (int i = 0; i < n; ++i) InputQueue(i).TakeWord(values[i], true);
            const Polynomial group(Positions(), values.data(), n);
            for (int j = 0; j < Threshold(); ++j) OutputSymbol(group.Coefficient(j));
        }
    }
};

TEST(ParcelonJoinKernels, RowsWithWordsOutsideTheFieldAreRebuiltAsByInterpolation) {
    // Some words of the pieces are above 65520, which no fork writes; such rows must come out as
    // the interpolation gives them, whatever the kernel: 4 pieces of a 3 of 5 split, and the two
    // pieces that rebuild a 2 of 3 split by their own path.
    struct Case {
        int m, n;
        std::size_t length;
        int firstGiven;  // the pieces from this one on are joined
    };
    const Case cases[] = {{3, 5, 6000, 1}, {2, 3, 6001, 1}};
    std::mt19937 rng(5);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.m) + "/" + std::to_string(c.n));
        const Bytes input = test::EscapeRichInput(rng, c.length);
        auto pieces = test::SplitParcelon(c.m, c.n, input);
        for (std::size_t at = 4; at + 1 < pieces[1].size(); at += 14) pieces[1][at] = pieces[1][at + 1] = 0xFF;
        for (std::size_t at = 10; at + 1 < pieces.back().size(); at += 22) pieces.back()[at] = 0xFF;
        // 65522 beside 0: a pair whose residues interpolate to other values than the words do.
        Bytes& firstPiece = pieces[static_cast<std::size_t>(c.firstGiven)];
        Bytes& secondPiece = pieces[static_cast<std::size_t>(c.firstGiven) + 1];
        for (std::size_t at = 100; at + 1 < firstPiece.size(); at += 50) {
            firstPiece[at] = 0xFF;
            firstPiece[at + 1] = 0xF2;
            secondPiece[at] = secondPiece[at + 1] = 0;
        }
        const std::vector<Bytes> given(pieces.begin() + c.firstGiven, pieces.end());
        OneRowAtATimeJoin reference(static_cast<int>(given.size()));
        for (int i = 0; i < static_cast<int>(given.size()); ++i) {
            std::unique_ptr<Interface> input(reference.GetInterface(i));
            test::PutAll(*input, given[i]);
            input->Finish();
        }
        const Bytes expected = test::TakeAll(reference);
        EXPECT_EQ(test::JoinParcelon(c.m, given, KernelChoice::Scalar), expected);
        if (Avx2Supported()) {
            EXPECT_EQ(test::JoinParcelon(c.m, given, KernelChoice::Fastest), expected);
        }
    }
}

}  // namespace
}  // namespace parcelon
