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

// A piece file printed and read back begins with its start line but has page breaks in its body:
// the search reads it as one good piece.
TEST(CollectPieces, APrintedPieceFileIsOneGoodPiece) {
    ScratchDir dir;
    WriteFile(dir / "f.txt", std::string(3000, 'y'));
    ASSERT_EQ(RunProgram(PARCELON_EXE, {"f.txt"}, dir.path()).status, 0);
    std::string piece = ReadFile(dir / "f.001");
    std::string printed;
    int line = 0;
    for (std::size_t at = 0; at < piece.size(); ++line) {
        const std::size_t end = piece.find("\r\n", at) + 2;
        if (line != 0 && line % 20 == 0) printed += "\fSat Jan 02 10:44:42 2027        f.001        Page 2\n\n";
        printed += piece.substr(at, end - at);
        at = end;
    }
    const std::vector<PieceCheck> checks = CheckedInFull(dir.Write("f.001", printed + "\n1\n"));
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0].status, PieceStatus::Good) << checks[0].reason;
}

}  // namespace
}  // namespace parcelon::test
