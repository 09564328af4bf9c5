// SPDX-License-Identifier: MIT
// WritePieces, PieceTexts and ReadPieces: the pieces of a buffer are those the parcelon program
// writes, and the pieces read back from text rebuild the buffer.
#include "parcelon/piece/PieceWriter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <stdexcept>

#include "app/PieceFileFixtures.h"
#include "parcelon/piece/PieceReader.h"
#include "parcelon/share/ShareJoin.h"
#include "parcelon/stream/ByteQueue.h"
#include "parcelon/stream/StreamSpans.h"
#include "support/ProgramRun.h"

namespace parcelon {
namespace {

// Bytes that are the same on every run. As 37 is odd, i * 37 passes through all 256 byte values
// before it repeats, and i / 300 moves the pattern on by one every 300 bytes, so that the blocks
// are not plain copies of each other. Byte 1 is 37, and byte 300 is 11100 + 1, whose low eight
// bits are 93.
std::string Content(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 37 + i / 300);
    return s;
}

// A view without a copy: the string must outlive its use. A temporary is fine as an argument,
// because it lives to the end of the full expression.
std::span<const byte> Bytes(const std::string& s) { return {reinterpret_cast<const byte*>(s.data()), s.size()}; }

// Rebuilds from the data of the given pieces, in the order given.
std::string Join(const std::vector<const FoundPiece*>& pieces) {
    // The join is told how many inputs to expect but not which pieces they are, so it must take
    // their numbers from the data.
    ParcelonJoin join(static_cast<int>(pieces.size()), new ByteQueue);
    // Each piece goes in whole before the next one starts, so the join has to hold the early
    // inputs until the last arrives.
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        std::unique_ptr<Interface> input = join.TakeInterface(static_cast<int>(i));
        PutAll(*input, pieces[i]->data);
        input->Finish();
    }
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and so does not
    // compile in a function that returns a string.
    EXPECT_TRUE(join.Complete());
    return TakeAllText(join);
}

TEST(PieceWriter, PiecesAreThoseTheProgramWrites) {
    const struct {
        std::size_t size;
        std::vector<std::string> options;
    } cases[] = {
        {1, {}},
        {54, {"-r", "200"}},
        {100001, {"-s", "10", "-r", "30"}},  // many pieces, odd length, long lines to the last
        {300000, {}},
    };
    for (const auto& c : cases) {
        // A new directory for each case: pieces left by an earlier case would upset the check that
        // no piece follows the last.
        test::ScratchDir dir;
        const std::string content = Content(c.size);
        dir.Write("data.bin", content);
        std::vector<std::string> args{PARCELON_EXE};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back("data.bin");
        ASSERT_EQ(test::RunProgram(PARCELON_EXE, args, dir.path()).status, 0) << c.size;

        const std::vector<FoundPiece> first = ReadPieces(test::ReadFile(dir / "data.001"));
        ASSERT_EQ(first.size(), 1u);
        // The program chooses the counts from its own options, so they are read back from its
        // first piece and the same split is then asked of the library.
        const PieceSetOptions options{"data.bin", first[0].header.needed, first[0].header.total};
        const std::vector<std::string> texts = PieceTexts(Bytes(content), options);
        ASSERT_EQ(texts.size(), static_cast<std::size_t>(options.total));
        // Pieces are numbered from 1 and the vector from 0: texts[0] is compared with data.001.
        for (int k = 1; k <= options.total; ++k)
            EXPECT_EQ(texts[k - 1], test::ReadFile(dir / PieceName("data.", k))) << c.size << " piece " << k;
        EXPECT_FALSE(std::filesystem::exists(dir / PieceName("data.", options.total + 1)));
    }
}

// Compares with fixed texts, so that a change made to the program and the library alike is still
// noticed.
TEST(PieceWriter, NineBytesGiveTheKnownPieces) {
    EXPECT_EQ(PieceTexts(Bytes("123456789"), {"notes.txt", 1, 2}),
              (std::vector<std::string>{test::kNotesPiece1, test::kNotesPiece2}));
}

TEST(PieceWriter, UnwantedPiecesAreSkippedAndStreamsTakeTheSameText) {
    const std::string content = Content(70000);
    const std::vector<std::string> all = PieceTexts(Bytes(content), {"x", 3, 6});
    std::ostringstream two, five;
    std::vector<int> asked;
    // The callback is asked once for each piece, in ascending order, and a null stream skips that
    // piece without shifting the others: piece 2 still equals all[1].
    WritePiecesToStreams(Bytes(content), {"x", 3, 6}, [&](int k) -> std::ostream* {
        asked.push_back(k);
        return k == 2 ? &two : k == 5 ? &five : nullptr;
    });
    EXPECT_EQ(asked, (std::vector<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(two.str(), all[1]);
    EXPECT_EQ(five.str(), all[4]);
}

TEST(PieceWriter, RefusesCountsAndNamesThatNoPieceHolds) {
    // In turn: nothing needed, more needed than made, more than 999 pieces, a name over 255
    // characters, and a name whose line break would split the FILENAME line. The check after the
    // loop takes the largest values allowed, all at once.
    const PieceSetOptions bad[] = {
        {"x", 0, 2}, {"x", 3, 2}, {"x", 2, 1000}, {std::string(256, 'n'), 1, 2}, {"two\nlines", 1, 2},
    };
    for (const PieceSetOptions& options : bad)
        EXPECT_THROW(PieceTexts(Bytes("abc"), options), std::invalid_argument) << options.baseName;
    EXPECT_NO_THROW(PieceTexts(Bytes("abc"), {std::string(255, 'n'), 999, 999}));
}

// LF line ends and quoting, as a mail program may leave them.
std::string AsHandled(const std::string& piece) {
    std::string out;
    std::istringstream lines(piece);
    for (std::string line; std::getline(lines, line);) {
        // getline cuts at the LF and leaves the CR behind. The test for an empty line must come
        // first, since back() on an empty string is undefined.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out += "> " + line + "\n";
    }
    return out;
}

TEST(PieceReader, PiecesAmongTextRebuildTheBuffer) {
    const std::string content = Content(123457);
    const std::vector<std::string> texts = PieceTexts(Bytes(content), {"report.pdf", 3, 5});
    // Piece 4 is left out and the rest are out of order, with piece 2 quoted. The reader must
    // return them in the order of the text: 5, 2, 3, 1.
    const std::string text = "Here are the pieces:\n" + texts[4] + "some words\n" + AsHandled(texts[1]) + texts[2] +
                             "\nand the last one:\n" + texts[0];
    const std::vector<FoundPiece> found = ReadPieces(text);
    ASSERT_EQ(found.size(), 4u);
    const int order[] = {5, 2, 3, 1};
    for (std::size_t i = 0; i < found.size(); ++i) {
        EXPECT_EQ(found[i].status, FoundPieceStatus::Good) << found[i].reason;
        EXPECT_EQ(found[i].header.fileName, "report.pdf");
        EXPECT_EQ(found[i].header.pieceNo, order[i]);
        EXPECT_EQ(found[i].header.needed, 3);
    }
    // Any three of the pieces should do: first 5, 2 and 3, with the quoted one among them, then 1,
    // 5 and 3.
    EXPECT_EQ(Join({&found[0], &found[1], &found[2]}), content);
    EXPECT_EQ(Join({&found[3], &found[0], &found[2]}), content);
}

TEST(PieceReader, RejectedPiecesSayWhy) {
    const std::string piece = PieceTexts(Bytes(Content(1000)), {"f", 1, 2})[0];
    std::string flipped = piece;
    // The label takes 10 characters, the checksum 8 and the CR LF 2, so 20 past the label's start
    // is the first character of the body.
    const std::size_t body = flipped.find("PIECECRC: ") + 20;
    // A and B are both in the base64 alphabet, so the line stays well formed and only the checksum
    // can reveal the change.
    flipped[body + 5] = flipped[body + 5] == 'A' ? 'B' : 'A';
    std::string unsealed = piece;
    // Ten before the body is the first checksum digit. Eight blanks keep the length of the line
    // and look like a checksum not yet filled in.
    unsealed.replace(body - 10, 8, "        ");
    const std::string cut = piece.substr(0, piece.find(PIECE_END_LINE));
    const struct {
        std::string text;
        FoundPieceStatus status;
        std::string reason;
    } cases[] = {
        {flipped, FoundPieceStatus::Damaged, "damaged (checksum mismatch)"},
        {unsealed, FoundPieceStatus::Incomplete, "incomplete (its checksum was never written)"},
        {cut, FoundPieceStatus::Truncated, "truncated (no end line)"},
    };
    for (const auto& c : cases) {
        const std::vector<FoundPiece> found = ReadPieces(c.text);
        ASSERT_EQ(found.size(), 1u) << c.reason;
        EXPECT_EQ(found[0].status, c.status);
        EXPECT_EQ(found[0].reason, c.reason);
        // Leaves open whether an incomplete piece counts as having its header read; the other two
        // must.
        EXPECT_TRUE(found[0].headerRead || c.status == FoundPieceStatus::Incomplete);
        // A rejected piece hands out no data, even when only its end line is absent.
        EXPECT_TRUE(found[0].data.empty());
    }
    EXPECT_TRUE(ReadPieces("no piece here\n").empty());
}

}  // namespace
}  // namespace parcelon
