// SPDX-License-Identifier: MIT
// What unparcelon says of a mail folder: the copies of pieces that mail leaves (re-sent mails, a
// piece twice in one mail) counted on one line, and a Maildir named without -r.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/PieceNames.h"
#include "support/ProgramRun.h"

namespace parcelon::test {
namespace {

namespace fs = std::filesystem;

const std::string kUnparcelon = UNPARCELON_EXE;

std::string Mail(const std::string& subject, const std::string& body) {
    return "From: sender@example.org\nTo: me@example.org\nSubject: " + subject + "\n\n" + body;
}

// f.bin split into f.001 to f.005 (3 needed), delivered into a Maildir: one mail per piece in cur/,
// and in new/ the mails of pieces 1 and 2 sent again and one that holds piece 3 twice.
class MailFolder : public ::testing::Test {
protected:
    void SetUp() override {
        WriteFile(dir / "f.bin", original);
        ASSERT_EQ(RunProgram(PARCELON_EXE, {"-s", "10", "f.bin"}, dir.path()).status, 0);
        fs::remove(dir / "f.bin");
        for (int k = 1; k <= 5; ++k) {
            pieces.push_back(ReadFile(dir / PieceName(k)));
            fs::remove(dir / PieceName(k));
        }
        fs::create_directories(dir / "Maildir" / "tmp");
        fs::create_directories(dir / "Maildir" / "new");
        fs::create_directories(dir / "Maildir" / "cur");
        for (int k = 1; k <= 3; ++k)
            WriteFile(dir / "Maildir" / "cur" / ("100" + std::to_string(k) + ".mail:2,S"), Mail("piece", Piece(k)));
        WriteFile(dir / "Maildir" / "new" / "2001.mail", Mail("again", Piece(1)));
        WriteFile(dir / "Maildir" / "new" / "2002.mail", Mail("again", Piece(2)));
        WriteFile(dir / "Maildir" / "new" / "2003.mail", Mail("twice", Piece(3) + "\n-- \nand again:\n" + Piece(3)));
    }

    const std::string& Piece(int k) const { return pieces[static_cast<std::size_t>(k - 1)]; }
    ProgramResult Run(const std::vector<std::string>& args) { return RunProgram(kUnparcelon, args, dir.path()); }

    ScratchDir dir;
    const std::string original = RandomBytes(700, 31);
    std::vector<std::string> pieces;
};

// Four copies: pieces 1 and 2 sent again, and piece 3 twice in one mail, once more than its first
// mail. They are one line, whether the rebuild reads in one pass, checks everything or only tests.
TEST_F(MailFolder, CopiesOfPiecesAlreadyReadAreCountedOnOneLine) {
    const std::string copies = "4 copies of pieces already read were passed over\n";
    for (const std::vector<std::string>& args : {std::vector<std::string>{"-r", "Maildir"}, {"-t", "-r", "Maildir"}}) {
        SCOPED_TRACE(args.front());
        const ProgramResult r = Run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(Contains(r.out, copies)) << r.out;
        EXPECT_EQ(r.out.find(copies), r.out.rfind(copies)) << r.out;
        EXPECT_FALSE(Contains(r.out, "duplicate")) << r.out;
    }
    EXPECT_EQ(ReadFile(dir / "f.bin"), original);

    const ProgramResult quiet = Run({"-q", "-t", "-r", "Maildir"});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.out + quiet.err, "");
}

// One copy is one; a piece named twice is a copy too; a damaged copy is still reported for itself.
TEST_F(MailFolder, OneCopyAndADamagedOneAreToldApart) {
    WriteFile(dir / "one.eml", Mail("one", Piece(4)));
    std::string damaged = Piece(4);
    damaged[damaged.find("PIECECRC:") + 60] ^= 1;  // a character of the first data line
    WriteFile(dir / "damaged.eml", Mail("damaged", damaged));
    const ProgramResult r = Run({"-t", "-r", "Maildir", "one.eml", "one.eml", "damaged.eml"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Contains(r.out, "5 copies of pieces already read were passed over\n")) << r.out;
    EXPECT_EQ(r.err, "unparcelon: damaged.eml: damaged (checksum mismatch)\n");

    const ProgramResult single = Run({"-t", "Maildir/cur", "one.eml", "one.eml"});
    EXPECT_EQ(single.status, 0) << single.err;
    EXPECT_TRUE(Contains(single.out, "1 copy of a piece already read was passed over\n")) << single.out;
}

// Without -r a Maildir gives no file; it is named with what to do. A folder that holds files as well
// as folders is read as before, without the line.
TEST_F(MailFolder, AFolderOfFoldersOnlyAsksForMinusR) {
    const ProgramResult r = Run({"Maildir"});
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "unparcelon: Maildir: holds folders only; give -r to read them\n"
              "unparcelon: no piece found among the named files\n");

    WriteFile(dir / "Maildir" / "notes.txt", "no piece here\n");
    const ProgramResult withFile = Run({"Maildir"});
    EXPECT_EQ(withFile.status, 4);
    EXPECT_EQ(withFile.err, "unparcelon: no piece found among the named files\n");

    const ProgramResult withPieces = Run({"-t", "Maildir", "Maildir/cur"});
    EXPECT_EQ(withPieces.status, 0) << withPieces.err;
    EXPECT_EQ(withPieces.err, "");
}

}  // namespace
}  // namespace parcelon::test
