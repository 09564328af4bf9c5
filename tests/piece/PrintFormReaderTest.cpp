// SPDX-License-Identifier: MIT
// The print form's reader: the text of print forms gives back the canonical pieces byte for byte,
// pages in any order and among other text, also when each page is a text of its own; a line that
// stays wrong erases only its Base64 lines.
#include "parcelon/piece/PrintFormReader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "parcelon/piece/OcrLineRepair.h"
#include "parcelon/piece/PieceLocator.h"
#include "parcelon/piece/PieceReader.h"
#include "parcelon/piece/PieceWriter.h"
#include "parcelon/piece/Pieces.h"
#include "parcelon/piece/PrintFormLayout.h"
#include "support/ProgramRun.h"

namespace parcelon {
namespace {

std::vector<byte> Content(std::size_t n) {
    std::vector<byte> data(n);
    for (std::size_t i = 0; i < n; ++i) data[i] = static_cast<byte>(i * 131 + i / 251);
    return data;
}

// The text of a page as a PDF's text layer or an OCR gives it: words, a blank line, the lines.
std::string PageText(const PrintPage& page) {
    std::string text;
    for (const std::string& words : page.words) text += words + "\n";
    text += "\n";
    for (const std::string& line : page.lines) text += line + "\n";
    return text + "\f";
}

std::vector<PrintPage> PagesOf(const std::vector<std::string>& pieces) {
    std::vector<PrintPage> pages;
    for (const std::string& piece : pieces) {
        const auto laidOut = LayOutPrintForm(piece);
        EXPECT_TRUE(laidOut);
        if (laidOut) pages.insert(pages.end(), laidOut->begin(), laidOut->end());
    }
    return pages;
}

TEST(ReadPrintForms, GivesBackTheCanonicalPiecesWhateverThePageOrder) {
    struct Case {
        std::size_t size;
        int needed;
        int total;
        const char* name;
    };
    for (const Case c : {Case{9, 1, 2, "notes.txt"}, Case{2048, 1, 3, "key.asc"}, Case{2048, 9, 27, "key.asc"},
                         Case{20000, 2, 3, "a name with blanks.bin"}}) {
        const std::vector<std::string> pieces = PieceTexts(Content(c.size), {c.name, c.needed, c.total});
        std::vector<PrintPage> pages = PagesOf(pieces);
        std::reverse(pages.begin(), pages.end());
        std::string text = "Some text before.\n";
        for (const PrintPage& page : pages) text += PageText(page) + "a line between pages\n";
        std::vector<std::string> read = ReadPrintForms(text);
        std::sort(read.begin(), read.end(), [](const std::string& a, const std::string& b) {
            return a.substr(0, 120) < b.substr(0, 120);
        });
        std::vector<std::string> expected = pieces;
        std::sort(expected.begin(), expected.end(), [](const std::string& a, const std::string& b) {
            return a.substr(0, 120) < b.substr(0, 120);
        });
        EXPECT_EQ(read, expected) << c.size << " " << c.needed << " of " << c.total;
    }
}

TEST(ReadPrintForms, ALineThatStaysWrongErasesTheBase64CharactersOfItsBytes) {
    const std::vector<std::string> pieces = PieceTexts(Content(300), {"f.bin", 1, 2});
    std::vector<PrintPage> pages = LayOutPrintForm(pieces[0]).value();
    ASSERT_EQ(pages.size(), 1u);
    ASSERT_GT(pages[0].lines.size(), 4u);
    pages[0].lines[3].replace(10, 6, "777777");  // line 3: stream bytes 80 to 119
    const std::vector<std::string> read = ReadPrintForms(PageText(pages[0]));
    ASSERT_EQ(read.size(), 1u);
    ASSERT_EQ(read[0].size(), pieces[0].size());
    // The stream holds the name's length and its 5 bytes before the data: the line held data bytes
    // 74 to 113, which lie in the second and third Base64 lines (54 bytes each): bytes 20 to 53 of
    // the one, whose bits are in its characters 26 to 71, and bytes 0 to 5 of the other, in its
    // characters 0 to 7. Only those characters are erased.
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < pieces[0].size();) {
        const std::size_t end = pieces[0].find("\r\n", at);
        lines.push_back(pieces[0].substr(at, end - at));
        at = end + 2;
    }
    ASSERT_EQ(lines[5].size(), 72u);
    lines[5].replace(26, 46, 46, ERASED_CHARACTER);
    lines[6].replace(0, 8, 8, ERASED_CHARACTER);
    std::string expected;
    for (const std::string& line : lines) expected += line + "\r\n";
    EXPECT_EQ(read[0], expected);
}

// The OCR of a page writes each of its lines twice: a line counts as unread once, and only when no
// writing of it was read.
TEST(ReadPrintForms, ALineIsUnreadOnceAndOnlyWhenNoWritingOfItWasRead) {
    const std::vector<std::string> pieces = PieceTexts(Content(300), {"f.bin", 1, 2});
    const PrintPage page = LayOutPrintForm(pieces[0]).value().at(0);
    ASSERT_GT(page.lines.size(), 5u);
    const struct {
        std::vector<std::size_t> wrongFirst, wrongSecond;  // the lines that stay wrong in each writing
        std::size_t unread;
    } cases[] = {
        {{}, {}, 0},
        {{3}, {3}, 1},
        {{3}, {}, 0},
        {{3}, {4}, 0},
        {{3, 4}, {3, 4}, 2},
        {{3, 4}, {4}, 1},
    };
    for (const auto& c : cases) {
        PrintFormReader reader;
        for (const auto* wrong : {&c.wrongFirst, &c.wrongSecond}) {
            PrintPage written = page;
            for (const std::size_t k : *wrong) written.lines[k].replace(10, 6, "777777");
            for (const std::string& line : written.lines) reader.TakeLine(line);
        }
        EXPECT_EQ(reader.UnreadLines(), c.unread) << c.wrongFirst.size() << " and " << c.wrongSecond.size() << " wrong";
        ASSERT_EQ(reader.PagesRead().size(), 1u);
        EXPECT_EQ(reader.PagesRead()[0].linesErased, c.unread);
    }
}

// The finder reads print forms anywhere in a text as the pieces they were printed from, and a file
// whose printed lines stay wrong in places is rebuilt by the row correction.
TEST(ReadPrintForms, TheFinderFindsThemInADocumentAndTheFileRebuilds) {
    const std::vector<byte> content = Content(2048);
    const std::vector<std::string> pieces = PieceTexts(content, {"key.asc", 1, 3});
    std::vector<PrintPage> pages = PagesOf(pieces);
    // One line of every page stays wrong, each of other rows; the first page's is the one that holds
    // the file name, which the pieces of the same file give.
    for (std::size_t p = 0; p < pages.size(); ++p) pages[p].lines[p == 0 ? 1 : 2 + 3 * p].replace(6, 8, "77777777");
    std::string text = "Scanned on Monday.\n";
    for (const PrintPage& page : pages) text += PageText(page);
    const std::vector<FoundPiece> found = ReadPieces(text);
    ASSERT_EQ(found.size(), 3u);
    for (const FoundPiece& piece : found) {
        EXPECT_TRUE(piece.headerRead);
        EXPECT_EQ(piece.header.fileName, "key.asc");
    }
    const FoundPieces files = RebuildFromPieces(std::vector<std::string>{text});
    ASSERT_EQ(files.files.size(), 1u);
    EXPECT_EQ(files.files[0].verdict, FileVerdict::Rebuilt) << files.files[0].reason;
    EXPECT_EQ(files.files[0].bytes, content);
}

// A piece whose last printed line stays wrong loses only the rows of that line: its erased Base64
// lines are data lines still, not page text to pass over, so the two pieces of one text keep their
// rows in place and each gives the rows the other lost.
TEST(ReadPrintForms, ALostLastLineCostsOnlyItsOwnRows) {
    const std::vector<byte> content = Content(600);
    const std::vector<std::string> pieces = PieceTexts(content, {"key.bin", 1, 3});
    std::vector<PrintPage> first = LayOutPrintForm(pieces[0]).value(), second = LayOutPrintForm(pieces[1]).value();
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    first[0].lines.back().replace(6, 8, "77777777");
    second[0].lines[5].replace(6, 8, "77777777");
    const FoundPieces files = RebuildFromPieces(std::vector<std::string>{PageText(second[0]) + PageText(first[0])});
    ASSERT_EQ(files.files.size(), 1u);
    EXPECT_EQ(files.files[0].verdict, FileVerdict::Rebuilt) << files.files[0].reason;
    EXPECT_EQ(files.files[0].bytes, content);
}

// The lines of a piece's text, its header lines first.
std::vector<std::string> TextLines(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find("\r\n", at);
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

// When every piece loses a printed line that holds bytes of its last, padded Base64 line, each
// loses only the characters of those bytes there too: the rows they hold differ from piece to piece,
// so the row correction gives every row from a piece that kept it. The sizes give last lines of each
// padding.
TEST(ReadPrintForms, LinesLostInTheLastBase64LineOfEveryPieceCostOnlyTheirOwnRows) {
    for (const std::size_t size : {2034u, 2036u, 2038u}) {
        const std::vector<byte> content = Content(size);
        const std::vector<std::string> pieces = PieceTexts(content, {"key.asc", 1, 3});
        std::vector<PrintPage> pages = PagesOf(pieces);
        ASSERT_EQ(pages.size(), 3u);
        const std::vector<std::string> lines = TextLines(pieces[0]);
        const std::string& last = lines[lines.size() - 2];  // the end line follows it
        const std::size_t lastBytes = last.size() / 4 * 3 - static_cast<std::size_t>(std::count(last.begin(), last.end(), '='));
        const std::size_t dataBytes = (lines.size() - 6) * FULL_LINE_DATA + lastBytes;  // 4 header lines, the end line
        const std::size_t lastFrom = dataBytes - lastBytes;
        // The first piece loses its last printed line, the others the one that holds the first byte
        // of the last Base64 line: bytes of that line in every piece, none lost in all three.
        std::size_t firstLost = dataBytes, othersEnd = 0;
        for (int p = 0; p < 3; ++p) {
            const std::size_t dataAt = PrintPadding(p + 1) + 1 + std::string_view("key.asc").size();
            const std::size_t number = p == 0 ? PrintDataLines(dataAt + dataBytes) : (dataAt + lastFrom) / PRINT_LINE_BYTES + 1;
            ASSERT_LT(number, pages[static_cast<std::size_t>(p)].lines.size());
            pages[static_cast<std::size_t>(p)].lines[number].replace(6, 8, "77777777");
            const std::size_t from = (number - 1) * PRINT_LINE_BYTES - std::min((number - 1) * PRINT_LINE_BYTES, dataAt);
            if (p == 0) firstLost = from;
            else othersEnd = std::max(othersEnd, number * PRINT_LINE_BYTES - dataAt);
        }
        ASSERT_LT(othersEnd + 2, firstLost) << size;
        ASSERT_GT(firstLost, lastFrom) << size;
        std::string text;
        for (const PrintPage& page : pages) text += PageText(page);
        const std::vector<std::string> read = ReadPrintForms(text);
        ASSERT_EQ(read.size(), 3u);
        for (const std::string& piece : read) {
            const std::vector<std::string> readLines = TextLines(piece);
            const std::string& readLast = readLines[readLines.size() - 2];
            EXPECT_EQ(readLast.size(), last.size());
            EXPECT_NE(readLast.find(ERASED_CHARACTER), std::string::npos) << size;
            EXPECT_NE(readLast.find_first_not_of(ERASED_CHARACTER), std::string::npos) << size << ": erased whole";
            EXPECT_TRUE(readLast.ends_with(last.substr(last.find('=') == std::string::npos ? last.size() : last.find('='))));
        }
        const FoundPieces files = RebuildFromPieces(std::vector<std::string>{text});
        ASSERT_EQ(files.files.size(), 1u);
        EXPECT_EQ(files.files[0].verdict, FileVerdict::Rebuilt) << size << ": " << files.files[0].reason;
        EXPECT_EQ(files.files[0].bytes, content) << size;
    }
}

std::string TextOf(const PieceText& piece) {
    std::string bytes(piece.length, '\0');
    EXPECT_EQ(::pread(piece.file->Descriptor(), bytes.data(), bytes.size(), static_cast<off_t>(piece.offset)),
              static_cast<ssize_t>(bytes.size()));
    return bytes;
}

// Each page of a scan is a text of its own: a print form of several pages is read from all of them
// at once, whatever their order, and a page that also holds a piece as parcelon writes it keeps it.
TEST(ReadPrintForms, PagesGivenAsTextsOfTheirOwnInAnyOrderGiveThePieces) {
    const std::vector<byte> content = Content(12000);
    const std::vector<std::string> pieces = PieceTexts(content, {"big.bin", 1, 2});
    std::vector<PrintPage> pages = PagesOf(pieces);
    ASSERT_GT(pages.size(), 4u);
    // The line that holds the file name is lost on the first piece's first page: the name comes from
    // the other piece.
    pages[0].lines[1].replace(6, 8, "77777777");
    const std::string damagedKeyLine = pages[0].lines[0];
    std::shuffle(pages.begin(), pages.end(), std::mt19937(25));
    const std::vector<std::string> other = PieceTexts(Content(100), {"other.txt", 1, 1});
    test::ScratchDir dir;
    std::vector<std::shared_ptr<const SharedFile>> texts;
    for (std::size_t p = 0; p < pages.size(); ++p) {
        const std::string name = "page" + std::to_string(p);
        test::WriteFile(dir / name, "Scanned.\n" + PageText(pages[p]) + (p == 2 ? other[0] : std::string()));
        texts.push_back(SharedFile::OpenForReading(dir.File(name)));
        // Read on its own, no page gives a piece of the print form: each holds but part of one.
        const LocatedFile alone = FindPieces(texts.back());
        EXPECT_EQ(alone.pieces.size(), p == 2 ? 1u : 0u) << name;
        const LocatedFile left = FindPieces(texts.back(), PrintFormLines::Left);
        EXPECT_TRUE(left.printFormLinesLeft) << name;
        EXPECT_EQ(left.pieces.size(), p == 2 ? 1u : 0u) << name;
    }
    const LocatedFile read = FindPrintFormsAcross(texts);
    EXPECT_TRUE(read.error.empty()) << read.error;
    EXPECT_EQ(read.file, texts.front());
    std::vector<std::string> got;
    for (const PieceText& piece : read.pieces) got.push_back(TextOf(piece));
    // The piece written as parcelon writes it is not among them; the second print form is read byte
    // for byte, the first with the line lost on its first page as erased rows, under its name.
    ASSERT_EQ(got.size(), 2u);
    std::sort(got.begin(), got.end());
    EXPECT_TRUE(got[1] == pieces[1]);
    EXPECT_TRUE(got[0] != pieces[0] && got[0].size() == pieces[0].size());
    EXPECT_TRUE(got[0].starts_with(pieces[0].substr(0, pieces[0].find("FILECRC")))) << got[0].substr(0, 200);
    const FoundPieces files = RebuildFromPieces(got);
    ASSERT_EQ(files.files.size(), 1u);
    EXPECT_EQ(files.files[0].bytes, content);

    // Every page is told as read from its own text, with the lines of it lost: one, on the page whose
    // name line was damaged, which still has the name the other piece gave.
    ASSERT_EQ(read.printPagesRead.size(), pages.size());
    std::set<std::size_t> textsRead;
    for (const PrintPageRead& page : read.printPagesRead) {
        ASSERT_LT(page.text, pages.size());
        textsRead.insert(page.text);
        const bool damaged = pages[page.text].lines[0] == damagedKeyLine;
        EXPECT_EQ(page.linesErased, damaged ? 1u : 0u) << "text " << page.text;
        EXPECT_EQ(page.fileName, "big.bin");
        EXPECT_TRUE(page.pieceRead);
        EXPECT_EQ(page.key.pieceNo, damaged ? 1 : page.key.pieceNo);
        EXPECT_EQ(page.key.page, damaged ? 1 : page.key.page);
        EXPECT_GE(page.key.page, 1);
        EXPECT_LE(page.key.page, page.key.pages);
    }
    EXPECT_EQ(textsRead.size(), pages.size());

    EXPECT_TRUE(FindPrintFormsAcross({}).pieces.empty());
}

// A key line may say anything: a piece of which less than half was read is left out, so that a text
// cannot make the reader give pieces far longer than what it holds.
TEST(ReadPrintForms, APieceMostlyUnreadIsLeftOut) {
    PrintKey key;
    key.pieceNo = 1;
    key.needed = 1;
    key.total = 2;
    key.page = 1;
    key.pages = 1000;
    key.streamLength = 1000 * 79 * PRINT_LINE_BYTES;
    const auto keyBytes = key.Bytes();
    const std::vector<byte> name = PrintFormStream(1, "f", Content(PRINT_LINE_BYTES));
    std::string text = PrintLine(0, 5, keyBytes) + "\n";
    text += PrintLine(1, 5, std::span<const byte>(name).first(PRINT_LINE_BYTES)) + "\n";
    EXPECT_TRUE(ReadPrintForms(text).empty());
    // Its page is still told, as a page of a piece not given, all its lines but one lost.
    PrintFormReader reader;
    reader.StartText(3);
    for (const std::string& line : {PrintLine(0, 5, keyBytes), PrintLine(1, 5, std::span<const byte>(name).first(PRINT_LINE_BYTES))})
        reader.TakeLine(line);
    const std::vector<PrintPageRead> pages = reader.PagesRead();
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].text, 3u);
    EXPECT_EQ(pages[0].fileName, "f");
    EXPECT_EQ(pages[0].key.page, 1);
    EXPECT_EQ(pages[0].linesErased, PRINT_LINES_PER_PAGE - 2);  // the key line and the one read are not lost
    EXPECT_FALSE(pages[0].pieceRead);
    // The same line, of a piece that is that one line long, is read.
    key.pages = 1;
    key.streamLength = PRINT_LINE_BYTES;
    const auto shortKey = key.Bytes();
    text = PrintLine(0, 4, shortKey) + "\n" + PrintLine(1, 4, std::span<const byte>(name).first(PRINT_LINE_BYTES)) + "\n";
    EXPECT_EQ(ReadPrintForms(text).size(), 1u);
}

}  // namespace
}  // namespace parcelon
