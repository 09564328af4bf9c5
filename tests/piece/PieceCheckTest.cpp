// SPDX-License-Identifier: MIT
// CheckPiece on a piece read in place: which rejections show signs of text handling, so that the
// piece's file is worth searching again, and which are damage alone.
#include "parcelon/piece/PieceCheck.h"

#include <gtest/gtest.h>

#include <string>

#include "app/PieceFileFixtures.h"
#include "support/ProgramRun.h"

namespace parcelon::test {
namespace {

// Runs CheckPiece over copies of one small piece, each with a single edit, and compares the status
// and the sign of text handling. Replaced makes most of the edits by exchanging the first match of
// a substring. That substring must occur in the text, since replace throws std::out_of_range when
// find has found nothing.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    return text.replace(text.find(from), from.size(), to);
}

TEST(PieceCheck, OnlyRejectionsThatTextHandlingMayCauseAskForASearch) {
    // The body line that most cases change. Its 24 characters are six Base64 groups: turning the 4
    // into a 5 keeps them whole, while the lost character leaves 23. Both are damage without a
    // sign of text handling.
    const std::string line = "AAEAATEyMzQ1Njc4//CAOQ==";
    const struct {
        const char* name;
        std::string text;
        PieceStatus status;
        bool showsTextHandling;
    } cases[] = {
        {"intact", kNotesPiece1, PieceStatus::Good, false},
        {"a wrong character", Replaced(kNotesPiece1, line, "AAEAATEyMzQ1Njc5//CAOQ=="), PieceStatus::Damaged, false},
        {"a character lost", Replaced(kNotesPiece1, line, "AAEAATEyMzQ1Njc4//COQ=="), PieceStatus::Damaged, false},
        {"a trailing blank", Replaced(kNotesPiece1, line, line + " "), PieceStatus::Damaged, true},
        {"a quote mark", Replaced(kNotesPiece1, line, "> " + line), PieceStatus::Damaged, true},
        {"a blank line", Replaced(kNotesPiece1, line, "\r\n" + line), PieceStatus::Damaged, true},
        {"an escaped padding", Replaced(kNotesPiece1, line, "AAEAATEyMzQ1Njc4//CAOQ=3D="), PieceStatus::Damaged, true},
        {"text after the end line", kNotesPiece1 + "-- \r\nsignature\r\n", PieceStatus::Damaged, true},
        {"no end line", kNotesPiece1.substr(0, kNotesPiece1.find("< END")), PieceStatus::Truncated, true},
        {"an end line quoted", Replaced(kNotesPiece1, "< END", "> < END"), PieceStatus::Truncated, true},
    };
    ScratchDir dir;
    for (const auto& c : cases) {
        const PieceCheck check = CheckPiece(dir.Write("piece", c.text));
        EXPECT_EQ(check.status, c.status) << c.name << ": " << check.reason;
        // The flag has a meaning only for a rejected piece, so the value in the intact row is not
        // compared.
        if (check.status != PieceStatus::Good) {
            EXPECT_EQ(check.showsTextHandling, c.showsTextHandling) << c.name;
        }
    }
}

// A piece whose PIECECRC could not be read is never intact, even with its data right: its header
// is read, its body counted, and CheckPieceHeader rejects it as CheckPiece does.
TEST(PieceCheck, APieceCrcNotReadLeavesThePieceDamagedWithItsHeaderRead) {
    const std::string erased = Replaced(kNotesPiece1, "PIECECRC: F86328A6", "PIECECRC: F86328A\x1A");
    ScratchDir dir;
    const std::string path = dir.Write("piece", erased);
    const PieceCheck check = CheckPiece(path);
    EXPECT_EQ(check.status, PieceStatus::Damaged);
    EXPECT_EQ(check.reason, "damaged (the PIECECRC field cannot be read)");
    EXPECT_TRUE(check.headerRead);
    EXPECT_EQ(check.header.pieceNo, 1);
    EXPECT_EQ(check.dataLength, 16u);
    EXPECT_EQ(check.bodyLines, 1u);
    const PieceCheck header = CheckPieceHeader(path);
    EXPECT_EQ(header.status, PieceStatus::Damaged);
    EXPECT_EQ(header.reason, check.reason);
    EXPECT_TRUE(header.headerRead);
}

}  // namespace
}  // namespace parcelon::test
