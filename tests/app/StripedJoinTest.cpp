// SPDX-License-Identifier: MIT
// JoinInStripes: the file rebuilt stripe by stripe is the file, whatever stripe and line its end
// falls in; the length and lines it finds are the full check's; and a piece that is not laid out as
// parcelon writes it is turned away before a stripe, or rejected by one.
#include "app/StripedJoin.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/SplitFile.h"
#include "parcelon/piece/PieceDataCheck.h"
#include "parcelon/piece/PieceFormat.h"
#include "parcelon/share/Workers.h"
#include "stream/RecordingSink.h"
#include "support/ProgramRun.h"

namespace parcelon::test {
namespace {

namespace fs = std::filesystem;

// Random bytes, with runs of 0xFF that make words above 65519 and so escaped symbols.
std::string Content(std::size_t size, unsigned seed) {
    std::string bytes = RandomBytes(size, seed);
    for (std::size_t at = 1000; at + 8 < size; at += 7919) bytes.replace(at, 8, 8, '\xFF');
    return bytes;
}

std::string PiecePath(const ScratchDir& dir, int k) { return dir.File(PieceName("data.", k)); }

void Split(const ScratchDir& dir, const std::string& content, int needed, int total) {
    const std::string input = dir.Write("data.bin", content);
    WritePieceSet({input.c_str(), "data.bin", needed, total, [&dir](int k) { return PiecePath(dir, k); }, false});
}

// The header checks of pieces first..first + count - 1, as the one-pass rebuild starts from.
std::vector<PieceCheck> HeaderChecks(const ScratchDir& dir, int first, int count) {
    std::vector<PieceCheck> checks;
    for (int k = first; k < first + count; ++k) checks.push_back(CheckPieceHeader(PiecePath(dir, k)));
    return checks;
}

std::vector<const PieceCheck*> Pointers(const std::vector<PieceCheck>& checks) {
    std::vector<const PieceCheck*> pointers;
    for (const PieceCheck& check : checks) pointers.push_back(&check);
    return pointers;
}

// The file that JoinInStripes rebuilds from the checks, and what else it found.
std::string Joined(const std::vector<PieceCheck>& checks, StripedJoinResult& result, WorkerPool& pool) {
    testutil::SinkLog log;
    result = JoinInStripes(Pointers(checks), new testutil::RecordingSink(log), pool);
    EXPECT_EQ(log.Count("Finish"), 1);
    return log.Text();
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
        const std::string content = Content(c.size, static_cast<unsigned>(c.size));
        Split(dir, content, c.needed, c.total);
        WorkerPool pool(c.workers);
        std::vector<PieceCheck> checks = HeaderChecks(dir, c.first, c.needed);
        ASSERT_TRUE(CanJoinInStripes(Pointers(checks), 0, &pool));
        StripedJoinResult result;
        EXPECT_TRUE(Joined(checks, result, pool) == content);
        EXPECT_TRUE(result.complete);
        for (const PieceCheck& check : checks) {
            const PieceCheck full = CheckPiece(check.file);
            EXPECT_EQ(result.dataLength, full.dataLength) << check.file;
            EXPECT_EQ(result.lines, full.bodyLines) << check.file;
        }
    }
}

TEST(StripedJoin, OnlyPiecesLaidOutAsParcelonWritesThemWithSeveralWorkersAreTaken) {
    ScratchDir dir;
    Split(dir, Content(400'000, 1), 4, 6);
    WorkerPool pool(4), one(1);
    {
        std::vector<PieceCheck> checks = HeaderChecks(dir, 1, 4);
        EXPECT_TRUE(CanJoinInStripes(Pointers(checks), 0, &pool));
        EXPECT_FALSE(CanJoinInStripes(Pointers(checks), checks.front().dataLength + 2, &pool)) << "another data length";
        EXPECT_FALSE(CanJoinInStripes(Pointers(checks), 0, &one)) << "one thread";
        EXPECT_FALSE(CanJoinInStripes(Pointers(checks), 0, nullptr)) << "no pool";
    }
    // Text after the end line changes the size: no piece of parcelon's has that size.
    WriteFile(dir / PieceName("data.", 2), ReadFile(dir / PieceName("data.", 2)) + "\r\n");
    std::vector<PieceCheck> checks = HeaderChecks(dir, 1, 4);
    EXPECT_FALSE(CanJoinInStripes(Pointers(checks), 0, &pool));
    // Too little text for a pool.
    ScratchDir small;
    Split(small, Content(5'000, 2), 4, 6);
    std::vector<PieceCheck> few = HeaderChecks(small, 1, 4);
    EXPECT_FALSE(CanJoinInStripes(Pointers(few), 0, &pool));
}

// Where a piece's first data line starts: after its four header lines.
std::size_t BodyStart(const std::string& text) {
    std::size_t at = 0;
    for (int line = 0; line < HEADER_LINES; ++line) at = text.find("\r\n", at) + 2;
    return at;
}

TEST(StripedJoin, APieceThatIsNotWhatItsSizePromisesIsRejected) {
    WorkerPool pool(3);
    const std::string content = Content(600'000, 3);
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
        ASSERT_TRUE(CanJoinInStripes(Pointers(checks), 0, &pool));
        StripedJoinResult result;
        EXPECT_THROW(Joined(checks, result, pool), PieceRejected);
    }
}

}  // namespace
}  // namespace parcelon::test
