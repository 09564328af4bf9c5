// SPDX-License-Identifier: MIT
// JoinPiecesAcrossPages: the pages of a scan read one after the other, so that a piece printed over
// two pages comes back whole, told as found on the page it begins on.
#include "parcelon/piece/PieceLocator.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/ProgramRun.h"

namespace parcelon::test {
namespace {

namespace fs = std::filesystem;

const fs::path kScans = fs::path(PARCELON_TEST_FIXTURES) / "scans";

std::string Bytes(const PieceText& text) {
    std::string bytes(text.length, '\0');
    EXPECT_EQ(::pread(text.file->Descriptor(), bytes.data(), bytes.size(), static_cast<off_t>(text.offset)),
              static_cast<ssize_t>(bytes.size()));
    return bytes;
}

// The text lines of a piece as OCR gives them: LF line ends, a blank line after each header line.
std::vector<std::string> OcrLines(const std::string& piece) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < piece.size();) {
        const std::size_t end = piece.find("\r\n", at);
        lines.push_back(piece.substr(at, end - at));
        if (lines.size() <= 4) lines.emplace_back();
        at = end + 2;
    }
    return lines;
}

std::string Text(const std::vector<std::string>& lines, std::size_t from, std::size_t to) {
    std::string text;
    for (std::size_t i = from; i < to && i < lines.size(); ++i) text += lines[i] + "\n";
    return text;
}

class JoinPages : public ::testing::Test {
protected:
    // Each text a page, searched on its own as a scan's page is; "" for a page that could not be read.
    void Read(const std::vector<std::string>& texts) {
        pages.clear();
        for (std::size_t p = 0; p < texts.size(); ++p) {
            if (texts[p].empty()) {
                pages.emplace_back();
                pages.back().error = "cannot be read";
                continue;
            }
            const std::string name = "page" + std::to_string(p);
            WriteFile(dir / name, texts[p]);
            pages.push_back(FindPieces(SharedFile::OpenForReading(dir.File(name))));
        }
        std::vector<LocatedFile*> each;
        for (LocatedFile& page : pages) each.push_back(&page);
        JoinPiecesAcrossPages(each);
    }
    std::vector<std::string> PiecesOn(std::size_t page) {
        std::vector<std::string> pieces;
        for (const PieceText& text : pages[page].pieces) pieces.push_back(Bytes(text));
        return pieces;
    }

    ScratchDir dir;
    const std::string first = ReadFile(kScans / "key.001"), second = ReadFile(kScans / "key.002"), third = ReadFile(kScans / "key.003");
    std::vector<LocatedFile> pages;
};

TEST_F(JoinPages, APieceOverTwoPagesIsReadWholeOnThePageItBeginsOn) {
    const std::vector<std::string> lines = OcrLines(first);
    // Page 1 ends inside the data, with a footer; page 2 goes on with a header of its own.
    Read({Text(lines, 0, 12) + "\nkey.001   Page 1\n", "key.001   Page 2\n\n" + Text(lines, 12, lines.size()) + second, third});
    EXPECT_EQ(PiecesOn(0), std::vector<std::string>{first});
    EXPECT_EQ(PiecesOn(1), std::vector<std::string>{second});
    EXPECT_EQ(PiecesOn(2), std::vector<std::string>{third});
    EXPECT_FALSE(pages[0].continuesPiece);
    EXPECT_TRUE(pages[1].continuesPiece);
    EXPECT_FALSE(pages[2].continuesPiece);

    // A piece over three pages, the middle one holding nothing else.
    Read({Text(lines, 0, 9), Text(lines, 9, 13), Text(lines, 13, lines.size())});
    EXPECT_EQ(PiecesOn(0), std::vector<std::string>{first});
    EXPECT_TRUE(PiecesOn(1).empty());
    EXPECT_TRUE(PiecesOn(2).empty());
    EXPECT_TRUE(pages[1].continuesPiece);
    EXPECT_TRUE(pages[2].continuesPiece);
}

TEST_F(JoinPages, PagesOfWholePiecesAndPagesNotReadStayAsTheirOwnSearchesFoundThem) {
    const std::vector<std::string> lines = OcrLines(first);
    Read({Text(lines, 0, lines.size()) + second, third});
    EXPECT_EQ(PiecesOn(0), (std::vector<std::string>{first, second}));
    EXPECT_EQ(PiecesOn(1), std::vector<std::string>{third});
    EXPECT_FALSE(pages[1].continuesPiece);

    // A page that could not be read between the two halves: nothing joins across it, so the first
    // half stays a piece without its end line, the second half no piece.
    Read({Text(lines, 0, 12), "", Text(lines, 12, lines.size()) + third});
    ASSERT_EQ(PiecesOn(0).size(), 1u);
    EXPECT_NE(PiecesOn(0)[0], first);
    EXPECT_EQ(PiecesOn(0)[0], first.substr(0, PiecesOn(0)[0].size()));
    EXPECT_EQ(PiecesOn(2), std::vector<std::string>{third});
    EXPECT_FALSE(pages[2].continuesPiece);
}

}  // namespace
}  // namespace parcelon::test
