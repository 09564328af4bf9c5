// SPDX-License-Identifier: MIT
// StripedJoin: the file rebuilt stripe by stripe is the file, whatever stripe and line its end falls
// in; the length and lines it finds are the full check's; a piece that is not laid out as parcelon
// writes it is turned away before a stripe, or rejected by one; and CanonicalPieceReader reads any
// range of lines where they lie.
#include "parcelon/piece/StripedJoin.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "parcelon/piece/CanonicalPieceReader.h"
#include "parcelon/piece/PieceDataCheck.h"
#include "parcelon/piece/PieceFormat.h"
#include "parcelon/piece/PieceWriter.h"
#include "stream/RecordingSink.h"
#include "parcelon/share/Workers.h"
#include "support/ProgramRun.h"
#include "piece/StripedJoinFixtures.h"

namespace parcelon::test {
namespace {

namespace fs = std::filesystem;

// The pieces of content as parcelon writes them, into dir.
void Split(const ScratchDir& dir, const std::string& content, int needed, int total) {
    const std::vector<std::string> texts =
        PieceTexts({reinterpret_cast<const byte*>(content.data()), content.size()}, {"data.bin", needed, total});
    for (int k = 1; k <= total; ++k) WriteFile(PiecePath(dir, k), texts[static_cast<std::size_t>(k - 1)]);
}

struct Joined {
    std::string file;
    bool complete = false;
    std::uint64_t dataLength = 0, lines = 0;
};

// The file that a StripedJoin on a pool of `workers` rebuilds from the checks, and what else it found.
Joined Join(const std::vector<PieceCheck>& checks, int workers) {
    testutil::SinkLog log;
    SymbolWordsDecoder decoding(new testutil::RecordingSink(log));
    StripedJoin join(Pointers(checks));
    WorkerPool pool(workers);
    join.Run(pool, decoding);
    decoding.Finish();
    return {log.Text(), decoding.Complete(), join.DataLength(), join.Lines()};
}

TEST(StripedJoin, RebuildsTheFileAndFindsTheDataLengthAndLinesOfTheFullCheck) {
    struct Case {
        int needed, total;
        std::size_t size;
        int workers;
        int first;  // the first piece joined
    };
    // Pieces that end in a full line and in a short one, stripes of a few lines and of many, a
    // round of fewer stripes than workers, the first pieces and the last.
    const Case cases[] = {{2, 3, 300'002, 3, 2},    {3, 5, 300'000, 2, 1},    {3, 5, 300'004, 4, 3},         {10, 15, 1'048'593, 7, 4},
                          {10, 15, 54 * 9 * 1024 - 14, 3, 1}, {140, 210, 2'097'155, 7, 71}, {666, 999, 1'500'001, 5, 300}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.needed) + "/" + std::to_string(c.total) + ", " + std::to_string(c.size) + " bytes");
        ScratchDir dir;
        const std::string content = RandomBytesWithEscapes(c.size, static_cast<unsigned>(c.size));
        Split(dir, content, c.needed, c.total);
        std::vector<PieceCheck> checks = HeaderChecks(dir, c.first, c.needed);
        ASSERT_TRUE(StripedJoin::LaidOutAlike(Pointers(checks), 0));
        const Joined joined = Join(checks, c.workers);
        EXPECT_TRUE(joined.file == content);
        EXPECT_TRUE(joined.complete);
        for (const PieceCheck& check : checks) {
            const PieceCheck full = CheckPiece(check.file);
            EXPECT_EQ(joined.dataLength, full.dataLength) << check.file;
            EXPECT_EQ(joined.lines, full.bodyLines) << check.file;
        }
    }
}

TEST(StripedJoin, OnlyPiecesLaidOutAsParcelonWritesThemAreLaidOutAlike) {
    ScratchDir dir;
    Split(dir, RandomBytesWithEscapes(400'000, 1), 4, 6);
    {
        std::vector<PieceCheck> checks = HeaderChecks(dir, 1, 4);
        EXPECT_TRUE(StripedJoin::LaidOutAlike(Pointers(checks), 0));
        EXPECT_FALSE(StripedJoin::LaidOutAlike(Pointers(checks), checks.front().dataLength + 2)) << "another data length";
        checks.resize(1);
        EXPECT_FALSE(StripedJoin::LaidOutAlike(Pointers(checks), 0)) << "a single piece";
        EXPECT_THROW(StripedJoin{Pointers(checks)}, std::invalid_argument);
    }
    // Text after the end line changes the size: no piece of parcelon's has that size.
    WriteFile(dir / PieceName("data.", 2), ReadFile(dir / PieceName("data.", 2)) + "\r\n");
    std::vector<PieceCheck> checks = HeaderChecks(dir, 1, 4);
    EXPECT_FALSE(StripedJoin::LaidOutAlike(Pointers(checks), 0));
}

// The headers tell files apart where the streams cannot: pieces of two files of one size and
// threshold, a piece given twice, or more pieces than needed are refused before any stripe.
TEST(StripedJoin, RefusesPiecesThatAreNotNeededPiecesOfOneFile) {
    ScratchDir a, b;
    Split(a, RandomBytesWithEscapes(100'000, 1), 3, 5);
    Split(b, RandomBytesWithEscapes(100'000, 2), 3, 5);
    std::vector<PieceCheck> mixed = HeaderChecks(a, 1, 2);
    mixed.push_back(CheckPieceHeader(PiecePath(b, 3)));
    ASSERT_TRUE(StripedJoin::LaidOutAlike(Pointers(mixed), 0));
    EXPECT_THROW(StripedJoin{Pointers(mixed)}, JoinError);

    std::vector<PieceCheck> twice = HeaderChecks(a, 1, 2);
    twice.push_back(CheckPieceHeader(PiecePath(a, 2)));
    EXPECT_THROW(StripedJoin{Pointers(twice)}, JoinError);

    const std::vector<PieceCheck> four = HeaderChecks(a, 1, 4);
    EXPECT_THROW(StripedJoin{Pointers(four)}, JoinError);
    const std::vector<PieceCheck> three = HeaderChecks(a, 2, 3);
    EXPECT_NO_THROW(StripedJoin{Pointers(three)});
}

// Where a piece's first data line starts: after its four header lines.
std::size_t BodyStart(const std::string& text) {
    std::size_t at = 0;
    for (int line = 0; line < HEADER_LINES; ++line) at = text.find("\r\n", at) + 2;
    return at;
}

TEST(StripedJoin, APieceThatIsNotWhatItsSizePromisesIsRejected) {
    const std::string content = RandomBytesWithEscapes(600'000, 3);
    // Each damage keeps the size of the piece.
    struct Damage {
        const char* what;
        int piece;
        void (*apply)(std::string& text, std::size_t body);
    };
    const Damage damages[] = {
        {"a wrong character in a data line", 2,
         [](std::string& t, std::size_t body) { char& c = t[body + 74 * 300 + 5]; c = c == 'A' ? 'B' : 'A'; }},
        {"a character outside the alphabet", 3, [](std::string& t, std::size_t body) { t[body + 74 * 301 + 9] = '*'; }},
        {"a line ended by LF alone, with a character more", 1,
         [](std::string& t, std::size_t body) { t[body + 74 * 400 + 72] = 'Q'; }},
        {"a header line not as parcelon writes it", 4,
         [](std::string& t, std::size_t) { t.replace(t.find("ENCODING: BASE64"), 16, "ENCODING: base64"); }},
        {"the end line", 2, [](std::string& t, std::size_t) { t[t.size() - 5] = 'X'; }},
        {"a line end moved into the last data line", 3, [](std::string& t, std::size_t) { t.replace(t.size() - 30, 2, "\r\n"); }},
        {"the stream header", 2, [](std::string& t, std::size_t body) { t[body + 3] = t[body + 3] == 'B' ? 'C' : 'B'; }},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        ScratchDir dir;
        Split(dir, content, 4, 6);
        const fs::path path = dir / PieceName("data.", d.piece);
        const std::string before = ReadFile(path);
        std::string text = before;
        d.apply(text, BodyStart(text));
        ASSERT_EQ(text.size(), before.size());
        ASSERT_NE(text, before);
        WriteFile(path, text);
        std::vector<PieceCheck> checks = HeaderChecks(dir, 1, 4);
        if (!checks[static_cast<std::size_t>(d.piece - 1)].headerRead) continue;  // the header check refuses it already
        ASSERT_TRUE(StripedJoin::LaidOutAlike(Pointers(checks), 0));
        EXPECT_THROW(Join(checks, 3), PieceRejected);
    }
}

// Takes `limit` bytes and then fails, as a full disk does.
class FailingSymbols : public Sink {
public:
    explicit FailingSymbols(std::size_t limit) : limit(limit) {}
    void PutByte(byte b) override { PutBytes(&b, 1); }
    void PutBytes(const byte*, word16 length) override {
        taken += length;
        if (taken > limit) throw std::runtime_error("output full");
    }
    std::size_t taken = 0;

private:
    std::size_t limit;
};

// An output that fails ends the join with its exception on the calling thread, on one thread and
// on several, with stripes still waiting their turn and threads waiting for room: none is left
// waiting, and nothing is put after the failure.
TEST(StripedJoin, AnOutputThatFailsEndsTheJoinWithItsException) {
    ScratchDir dir;
    Split(dir, RandomBytesWithEscapes(2'000'000, 9), 10, 15);
    for (const int workers : {1, 2, 5})
        for (const std::size_t limit : {std::size_t{0}, std::size_t{300'000}}) {
            SCOPED_TRACE(std::to_string(workers) + " threads, failing after " + std::to_string(limit) + " bytes");
            std::vector<PieceCheck> checks = HeaderChecks(dir, 3, 10);
            StripedJoin join(Pointers(checks));
            ASSERT_GT(join.Stripes(), 8u);
            WorkerPool pool(workers);
            FailingSymbols symbols(limit);
            EXPECT_THROW(join.Run(pool, symbols), std::runtime_error);
            EXPECT_LT(symbols.taken, limit + 140'000);  // the failing stripe's symbols, and no more
        }
}

TEST(CanonicalPieceReader, ReadsAnyRangeOfLinesWhereTheyLie) {
    ScratchDir dir;
    const std::string content = RandomBytesWithEscapes(20'000, 4);
    Split(dir, content, 1, 2);
    const PieceCheck full = CheckPiece(PiecePath(dir, 2));
    ASSERT_EQ(full.status, PieceStatus::Good);
    const PieceLayout layout(full.header.Fields(), full.dataLength);
    const CanonicalPieceReader reader(full.text.file->Descriptor(), full.header, layout);
    EXPECT_TRUE(reader.HeaderIsCanonical());
    EXPECT_EQ(reader.DataLengthOfLastLine(), full.dataLength);
    // With one piece needed, the data after the stream header are the file's words as they are.
    std::vector<byte> text, data;
    const std::uint64_t lines = layout.DataLines();
    EXPECT_EQ(reader.DecodeLines(3, 5, text, data), 2 * FULL_LINE_DATA);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.data()), 2 * FULL_LINE_DATA),
              content.substr(3 * FULL_LINE_DATA - STREAM_HEADER_SIZE, 2 * FULL_LINE_DATA));
    const std::optional<std::size_t> tail = reader.DecodeLines(lines - 2, lines, text, data);
    ASSERT_TRUE(tail);
    EXPECT_EQ(*tail, full.dataLength - FULL_LINE_DATA * (lines - 2));
    EXPECT_EQ(reader.DecodeLines(lines - 2, lines - 1, text, data), FULL_LINE_DATA);
}

}  // namespace
}  // namespace parcelon::test
