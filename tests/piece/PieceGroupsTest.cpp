// SPDX-License-Identifier: MIT
// GroupPieces with joined pieces: pieces whose bodies are still to be read count as good ones of
// the length given, without their checks being changed.
#include "parcelon/piece/PieceGroups.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace parcelon::test {
namespace {

// A piece of a file split into 3 needed of 5, with its header read; good with dataLength when set.
PieceCheck PieceOf(int number, std::optional<std::uint64_t> dataLength) {
    PieceCheck check;
    check.path = "f." + std::to_string(number);
    check.headerRead = true;
    check.header.fileName = "f.bin";
    check.header.pieceNo = number;
    check.header.needed = 3;
    check.header.total = 5;
    check.header.fileDigest = {1, 2, 3, 4};
    check.header.pieceDigest = {static_cast<byte>(number), 0, 0, 0};
    if (dataLength) {
        check.status = PieceStatus::Good;
        check.dataLength = *dataLength;
    }
    return check;
}

std::vector<int> Numbers(const std::vector<PieceCheck*>& pieces) {
    std::vector<int> numbers;
    for (const PieceCheck* p : pieces) numbers.push_back(p->header.pieceNo);
    return numbers;
}

TEST(GroupPiecesWithJoined, HeaderOnlyPiecesCountAsGoodAndKeepTheirChecks) {
    std::vector<PieceCheck> checks{PieceOf(1, std::nullopt), PieceOf(2, std::nullopt), PieceOf(3, std::nullopt),
                                   PieceOf(4, 100)};
    const std::vector<PieceGroup> groups = GroupPieces(checks, JoinedPieces{{&checks[0], &checks[1], &checks[2]}, 100});
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(Numbers(groups.front().good), (std::vector<int>{1, 2, 3, 4}));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(checks[i].status, PieceStatus::NotAPiece) << i;  // not read yet: not called good
        EXPECT_EQ(checks[i].dataLength, 0u) << i;
    }
}

// The joined pieces' length votes like any other: a spare piece of another length is the odd one
// out, and a joined piece whose length the good pieces outvote is not taken for good.
TEST(GroupPiecesWithJoined, JoinedLengthVotesWithTheGoodPieces) {
    std::vector<PieceCheck> spareDiffers{PieceOf(1, std::nullopt), PieceOf(2, std::nullopt), PieceOf(3, std::nullopt),
                                         PieceOf(4, 90)};
    std::vector<PieceGroup> groups =
        GroupPieces(spareDiffers, JoinedPieces{{&spareDiffers[0], &spareDiffers[1], &spareDiffers[2]}, 100});
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(Numbers(groups.front().good), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(spareDiffers[3].status, PieceStatus::Mismatch);

    std::vector<PieceCheck> joinedDiffers{PieceOf(1, std::nullopt), PieceOf(4, 100), PieceOf(5, 100)};
    groups = GroupPieces(joinedDiffers, JoinedPieces{{&joinedDiffers[0]}, 7});
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(Numbers(groups.front().good), (std::vector<int>{4, 5}));
    EXPECT_EQ(joinedDiffers[0].status, PieceStatus::Mismatch);
}

// Pieces read by OCR whose FILECRC lost an E to a 6 make a group of their own; when no group has
// enough intact pieces, the groups are one file that takes either checksum. Intact pieces, or another
// digit, keep them apart.
TEST(GroupPiecesReadByOcr, GroupsSplitByAConfusedFileCrcDigitAreOneFile) {
    const auto damaged = [](int number, std::string crc) {
        PieceCheck check = PieceOf(number, std::nullopt);
        check.status = PieceStatus::Damaged;
        check.header.fileCrcText = crc;
        check.header.fileDigest = {static_cast<byte>(crc[2]), static_cast<byte>(crc[3]), 0, 0};
        return check;
    };
    const struct {
        const char* what;
        std::vector<PieceCheck> checks;
        std::size_t pieces;     // in the first group
        std::string fileCrc;    // its FILECRC: the larger part's
    } cases[] = {
        {"E read as 6 in one piece", {damaged(1, "718E2528"), damaged(2, "71862528"), damaged(3, "718E2528")}, 3, "718E2528"},
        {"E read as 5 in two", {damaged(1, "71852528"), damaged(2, "71852528"), damaged(3, "718E2528")}, 3, "71852528"},
        {"another digit: a stray piece", {damaged(1, "718E2528"), damaged(2, "718F2528"), damaged(3, "718E2528")}, 2, "718E2528"},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<PieceGroup> groups = GroupPieces(c.checks);
        ASSERT_FALSE(groups.empty());
        const PieceGroup& group = groups.front();
        EXPECT_EQ(group.pieces.size(), c.pieces);
        EXPECT_EQ(group.header.fileCrcText, c.fileCrc);
        for (const PieceCheck* check : group.pieces) EXPECT_TRUE(group.IsFileDigest(check->header.fileDigest));
    }
    // With the others intact, a piece of another FILECRC is not of their file.
    std::vector<PieceCheck> intact{PieceOf(1, 100), PieceOf(2, 100), PieceOf(3, 100), damaged(4, "71862528")};
    for (PieceCheck& check : intact) check.header.fileCrcText = check.header.fileCrcText.empty() ? "718E2528" : check.header.fileCrcText;
    const std::vector<PieceGroup> groups = GroupPieces(intact);
    ASSERT_FALSE(groups.empty());
    EXPECT_EQ(groups.front().pieces.size(), 3u);
}

// A piece whose FILECRC lost characters to erasures joins, as the damaged piece it is, the file whose
// FILENAME, NEEDED and TOTAL it shares and whose FILECRC its digits do not contradict, intact pieces
// or not; pieces that all lost theirs are a file that no data are known to be.
TEST(GroupPiecesReadByOcr, APieceWithAnErasedFileCrcJoinsTheFileItAgreesWith) {
    const auto intact = [](int number) {
        PieceCheck check = PieceOf(number, 100);
        check.header.fileCrcText = "01020304";
        return check;
    };
    const auto erased = [](int number, std::string crc) {
        PieceCheck check = PieceOf(number, std::nullopt);
        check.status = PieceStatus::Damaged;
        check.header.fileCrcText = crc;
        check.header.fileDigest = {};
        return check;
    };
    const std::string e(1, ERASED_CHARACTER);
    const struct {
        const char* what;
        PieceCheck piece;
        std::size_t pieces;  // in the file of 01020304
    } cases[] = {
        {"one digit erased", erased(4, "0102030" + e), 4},
        {"all erased", erased(4, std::string(8, ERASED_CHARACTER)), 4},
        {"a digit contradicts", erased(4, "0102031" + e), 3},
        {"another FILENAME", [&] { PieceCheck c = erased(4, "0102030" + e); c.header.fileName = "g.bin"; return c; }(), 3},
        {"another TOTAL", [&] { PieceCheck c = erased(4, "0102030" + e); c.header.total = 6; return c; }(), 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<PieceCheck> checks{c.piece, intact(1), intact(2), intact(3)};
        const std::vector<PieceGroup> groups = GroupPieces(checks);
        const auto file = std::find_if(groups.begin(), groups.end(),
                                       [](const PieceGroup& g) { return g.header.fileCrcText == "01020304"; });
        ASSERT_NE(file, groups.end());
        EXPECT_EQ(file->pieces.size(), c.pieces);
        EXPECT_EQ(Numbers(file->good), (std::vector<int>{1, 2, 3}));
        EXPECT_FALSE(file->HasErasedFileCrc());
        EXPECT_EQ(checks[0].status, PieceStatus::Damaged);
    }
    std::vector<PieceCheck> allErased{erased(1, "0102030" + e), erased(2, "0102030" + e), erased(3, "0102030" + e)};
    const std::vector<PieceGroup> groups = GroupPieces(allErased);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_TRUE(groups.front().HasErasedFileCrc());
    EXPECT_FALSE(groups.front().IsFileDigest({}));
}

}  // namespace
}  // namespace parcelon::test
