// SPDX-License-Identifier: MIT
// Collecting the pieces of a named file: a file that begins with a start line but does not read as
// one piece is searched, and the search's reading stands where it read more.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/CollectPieces.h"
#include "support/ProgramRun.h"

namespace parcelon::test {
namespace {

// Checks in full the one file at path.
std::vector<PieceCheck> CheckedInFull(const std::string& path) {
    std::vector<NamedFile> files = LocateNamedFiles({path}, false).files;
    EXPECT_EQ(files.size(), 1u);
    return CheckInFull(files.front());
}

// A blank line in the header is noise, also when the file begins with the start line: its damaged
// body is read for its rows as it is when a line of text comes first.
TEST(CollectPieces, ABlankHeaderLineAndOneBadCharacterKeepThePieceForItsRows) {
    ScratchDir dir;
    WriteFile(dir / "f.txt", std::string(2002, 'x') + "tail");
    ASSERT_EQ(RunProgram(PARCELON_EXE, {"-s", "20", "f.txt"}, dir.path()).status, 0);
    std::string piece = ReadFile(dir / "f.001");
    piece.insert(piece.find("FILENAME:"), "\r\n");
    const std::size_t dataLine = piece.find("\r\n", piece.find("PIECECRC:")) + 2;
    piece[dataLine + 5] = '*';
    for (const std::string& text : {"Here it is:\r\n" + piece, piece}) {
        const std::vector<PieceCheck> checks = CheckedInFull(dir.Write("text", text));
        ASSERT_EQ(checks.size(), 1u);
        EXPECT_TRUE(checks[0].headerRead) << checks[0].reason;
        EXPECT_EQ(checks[0].reason, "damaged (a data line is not valid Base64)");
        EXPECT_TRUE(checks[0].bodyCounted);
    }
}

}  // namespace
}  // namespace parcelon::test
