// SPDX-License-Identifier: MIT
// unparcelon --print: the PDF of every piece's print form, its statuses, and the PDF's own text
// read back into the canonical pieces, byte for byte.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/PieceFileFixtures.h"
#include "app/PrintFormPdf.h"
#include "parcelon/piece/PrintFormReader.h"
#include "support/PieceNames.h"
#include "support/ProgramRun.h"

namespace parcelon::test {
namespace {

namespace fs = std::filesystem;

bool HasPdftotext() { return std::system("command -v pdftotext >/dev/null 2>&1") == 0; }

// The pieces of a key, 9 of 27, in dir: key.001 to key.027.
std::vector<std::string> SplitKey(const fs::path& dir) {
    WriteFile(dir / "key.asc", RandomBytes(2048, 25));
    const ProgramResult split = RunProgram(PARCELON_EXE, {"-s", "10", "-r", "200", "key.asc"}, dir);
    EXPECT_EQ(split.status, 0) << split.err;
    std::vector<std::string> pieces;
    for (int k = 1; k <= 27; ++k) pieces.push_back(ReadFile(dir / ("key." + std::string(k < 10 ? "00" : "0") + std::to_string(k))));
    return pieces;
}

TEST(UnparcelonPrint, StatusesAndWhatIsWritten) {
    ScratchDir dir;
    WriteFile(dir / "notes.001", kNotesPiece1);
    WriteFile(dir / "taken.pdf", "mine");
    fs::create_symlink("elsewhere.pdf", dir / "link.pdf");
    std::string cut = kNotesPiece2;
    cut.resize(cut.size() / 2);
    WriteFile(dir / "other.001", cut);
    WriteFile(dir / "text.txt", "no piece here\n");
    const bool pdf = CanWritePdf();
    const struct {
        const char* what;
        std::vector<std::string> args;
        int status;
        const char* written;  // the PDF that is there afterwards, or null
    } cases[] = {
        {"a verified file", {"--print", "notes.pdf", "notes.001"}, pdf ? 0 : 3, pdf ? "notes.pdf" : nullptr},
        {"the name taken", {"--print", "taken.pdf", "notes.001"}, 3, nullptr},
        {"a link at the name", {"--print", "link.pdf", "notes.001"}, 3, nullptr},
        {"a folder that is not there", {"--print", "none/n.pdf", "notes.001"}, 3, nullptr},
        {"too few pieces", {"--print", "other.pdf", "other.001"}, pdf ? 2 : 3, nullptr},
        {"no piece", {"--print", "text.pdf", "text.txt"}, pdf ? 4 : 3, nullptr},
        {"with --restore", {"--print", "r.pdf", "--restore", "notes.001"}, 1, nullptr},
        {"no name", {"--print=", "notes.001"}, 1, nullptr},
    };
    for (const auto& c : cases) {
        const ProgramResult run = RunProgram(UNPARCELON_EXE, c.args, dir.path());
        EXPECT_EQ(run.status, c.status) << c.what << ": " << run.err;
        if (c.written) {
            EXPECT_TRUE(ReadFile(dir / c.written).starts_with("%PDF-")) << c.what;
        }
    }
    EXPECT_EQ(ReadFile(dir / "taken.pdf"), "mine");
    EXPECT_TRUE(fs::is_symlink(dir / "link.pdf"));
    EXPECT_FALSE(fs::exists(dir / "other.pdf"));
    EXPECT_FALSE(fs::exists(dir / "text.pdf"));
    EXPECT_FALSE(fs::exists(dir / "notes.txt"));  // the file is only checked
    if (!pdf) {
        const ProgramResult run = RunProgram(UNPARCELON_EXE, {"--print", "x.pdf", "notes.001"}, dir.path());
        EXPECT_TRUE(Contains(run.err, "this build of unparcelon cannot write PDF")) << run.err;
        return;
    }
    const ProgramResult replaced = RunProgram(UNPARCELON_EXE, {"-f", "--print", "link.pdf", "notes.001"}, dir.path());
    EXPECT_EQ(replaced.status, 0) << replaced.err;
    EXPECT_FALSE(fs::is_symlink(dir / "link.pdf"));
    EXPECT_FALSE(fs::exists(dir / "elsewhere.pdf"));
    EXPECT_TRUE(Contains(replaced.out, "Printed the 2 pieces of notes.txt into link.pdf (2 pages)")) << replaced.out;
}

// Every piece of the file is printed, from any `needed` of them, and the text of the PDF gives
// back each piece byte for byte: what a scan's OCR reads without an error.
TEST(UnparcelonPrint, ThePdfsTextGivesBackEveryPiece) {
    if (!CanWritePdf() || !HasPdftotext()) GTEST_SKIP() << "needs cairo and pdftotext";
    ScratchDir dir;
    const std::vector<std::string> pieces = SplitKey(dir.path());
    std::vector<std::string> nine;
    for (int k = 19; k <= 27; ++k) nine.push_back("key.0" + std::to_string(k));
    std::vector<std::string> args = {"--print", "key.pdf"};
    args.insert(args.end(), nine.begin(), nine.end());
    const ProgramResult run = RunProgram(UNPARCELON_EXE, args, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(std::system(("cd '" + dir.path().string() + "' && pdftotext -layout key.pdf key.txt").c_str()), 0);
    std::vector<std::string> read = ReadPrintForms(ReadFile(dir / "key.txt"));
    std::sort(read.begin(), read.end());
    std::vector<std::string> expected = pieces;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(read, expected);
    // --restore from the text alone writes the pieces as parcelon wrote them.
    fs::create_directory(dir / "scan");
    fs::copy_file(dir / "key.txt", dir / "scan" / "key.txt");
    const ProgramResult restore = RunProgram(UNPARCELON_EXE, {"-t", "--restore", "scan/key.txt"}, dir.path());
    ASSERT_EQ(restore.status, 0) << restore.err;
    for (int k = 1; k <= 27; ++k) {
        const std::string name = "key.0" + std::string(k < 10 ? "0" : "") + std::to_string(k);
        EXPECT_EQ(ReadFile(dir / "scan" / name), pieces[static_cast<std::size_t>(k - 1)]) << name;
    }
}

}  // namespace
}  // namespace parcelon::test
