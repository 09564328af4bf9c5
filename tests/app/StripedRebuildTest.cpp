// SPDX-License-Identifier: MIT
// JoinInStripes: pieces go in stripes only with a pool of several threads and enough text; the file comes
// out whole and finished, through the decoding thread, and a rejected piece ends the join.
#include "app/StripedRebuild.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/SplitFile.h"
#include "parcelon/piece/PieceDataCheck.h"
#include "parcelon/piece/PieceFormat.h"
#include "parcelon/share/Workers.h"
#include "piece/StripedJoinFixtures.h"
#include "stream/RecordingSink.h"
#include "support/ProgramRun.h"

namespace parcelon::test {
namespace {

namespace fs = std::filesystem;

void Split(const ScratchDir& dir, const std::string& content, int needed, int total) {
    const std::string input = dir.Write("data.bin", content);
    WritePieceSet({input.c_str(), "data.bin", needed, total, [&dir](int k) { return PiecePath(dir, k); }, false});
}

// The file that JoinInStripes rebuilds from the checks, and what else it found.
std::string Joined(const std::vector<PieceCheck>& checks, StripedJoinResult& result, WorkerPool& pool) {
    testutil::SinkLog log;
    result = JoinInStripes(Pointers(checks), new testutil::RecordingSink(log), pool);
    EXPECT_EQ(log.Count("Finish"), 1);
    return log.Text();
}

// -j N gives N - 2 threads to the stripes, two at least, never more than the stripes.
TEST(StripedRebuild, TheStripesTakeAllTheThreadsButTheTwoBeside) {
    const struct {
        std::uint64_t stripes;
        int threads, workers;
    } cases[] = {{500, 2, 2}, {500, 3, 2}, {500, 4, 2}, {500, 6, 4}, {500, 7, 5}, {500, 16, 14}, {500, 64, 62},
                 {3, 16, 3}, {1, 8, 2}};
    for (const auto& c : cases)
        EXPECT_EQ(StripeWorkers(c.stripes, c.threads), c.workers) << c.stripes << " stripes, " << c.threads << " threads";
}

TEST(StripedRebuild, RebuildsTheFileThroughTheDecodingThreadAndFinishesIt) {
    ScratchDir dir;
    const std::string content = RandomBytesWithEscapes(1'048'593, 5);
    Split(dir, content, 10, 15);
    WorkerPool pool(7);
    std::vector<PieceCheck> checks = HeaderChecks(dir, 4, 10);
    ASSERT_TRUE(CanJoinInStripes(Pointers(checks), 0, &pool));
    StripedJoinResult result;
    EXPECT_TRUE(Joined(checks, result, pool) == content);
    EXPECT_TRUE(result.complete);
    const PieceCheck full = CheckPiece(checks.front().file);
    EXPECT_EQ(result.dataLength, full.dataLength);
    EXPECT_EQ(result.lines, full.bodyLines);
}

TEST(StripedRebuild, OnlyPiecesLaidOutAsParcelonWritesThemWithSeveralWorkersAreTaken) {
    ScratchDir dir;
    Split(dir, RandomBytesWithEscapes(400'000, 1), 4, 6);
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
    Split(small, RandomBytesWithEscapes(5'000, 2), 4, 6);
    std::vector<PieceCheck> few = HeaderChecks(small, 1, 4);
    EXPECT_FALSE(CanJoinInStripes(Pointers(few), 0, &pool));
}

// Where a piece's first data line starts: after its four header lines.
std::size_t BodyStart(const std::string& text) {
    std::size_t at = 0;
    for (int line = 0; line < HEADER_LINES; ++line) at = text.find("\r\n", at) + 2;
    return at;
}

TEST(StripedRebuild, APieceDamagedSinceItsHeaderWasCheckedEndsTheJoin) {
    WorkerPool pool(3);
    ScratchDir dir;
    Split(dir, RandomBytesWithEscapes(600'000, 3), 4, 6);
    const fs::path path = dir / PieceName("data.", 2);
    std::string text = ReadFile(path);
    char& c = text[BodyStart(text) + 74 * 300 + 5];
    c = c == 'A' ? 'B' : 'A';
    WriteFile(path, text);
    std::vector<PieceCheck> checks = HeaderChecks(dir, 1, 4);
    ASSERT_TRUE(CanJoinInStripes(Pointers(checks), 0, &pool));
    StripedJoinResult result;
    EXPECT_THROW(Joined(checks, result, pool), PieceRejected);
}

}  // namespace
}  // namespace parcelon::test
