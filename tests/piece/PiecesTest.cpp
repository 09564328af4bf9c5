// SPDX-License-Identifier: MIT
// The one-call API: SplitToPieces gives the program's pieces, RebuildFromPieces and CheckPieces find,
// group, correct and check them in memory, RebuildFromPieceFiles likewise from files, and ReadPieces
// needs no writable folder.
#include "parcelon/piece/Pieces.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "parcelon/piece/PieceCounts.h"
#include "parcelon/piece/PieceFormat.h"
#include "parcelon/piece/PieceReader.h"
#include "parcelon/piece/PrintFormLayout.h"
#include "support/ProgramRun.h"

namespace parcelon {
namespace {

std::string Content(std::size_t n, unsigned seed = 0) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * (37 + seed) + i / 300 + seed);
    return s;
}

std::span<const byte> Bytes(const std::string& s) { return {reinterpret_cast<const byte*>(s.data()), s.size()}; }
std::string Text(const std::vector<byte>& b) { return {b.begin(), b.end()}; }

TEST(SplitToPieces, GivesThePiecesAndCountsTheProgramGivesForItsSettings) {
    const struct {
        std::size_t size;
        std::int32_t lines;
        std::int16_t percent;
    } cases[] = {{0, 10000, 50}, {54, 10000, 200}, {100001, 10, 30}, {479751, 10000, 50}, {5000, 500, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        test::ScratchDir dir;
        const std::string content = Content(c.size);
        std::filesystem::create_directory(dir / "sub");
        dir.Write("sub/data.bin", content);
        ASSERT_EQ(test::RunProgram(PARCELON_EXE,
                                   {PARCELON_EXE, "-s", std::to_string(c.lines), "-r", std::to_string(c.percent), "sub/data.bin"},
                                   dir.path())
                      .status,
                  0);
        const std::vector<std::string> texts = SplitToPieces(Bytes(content), "sub/data.bin", PieceSize{c.lines}, Redundancy{c.percent});
        const PieceCounts counts = CountPieces(static_cast<std::int64_t>(c.size), c.lines, c.percent);
        ASSERT_EQ(texts.size(), static_cast<std::size_t>(counts.total));
        for (std::size_t k = 1; k <= texts.size(); ++k)
            EXPECT_EQ(texts[k - 1], test::ReadFile(dir / PieceName("data.", static_cast<int>(k)))) << "piece " << k;
        EXPECT_FALSE(std::filesystem::exists(dir / PieceName("data.", counts.total + 1)));
    }
}

TEST(SplitToPieces, GivesTheKnownAnswerPieces) {
    const std::string fixtures = PARCELON_TEST_FIXTURES;
    const std::string notes = test::ReadFile(fixtures + "/notes.txt");
    const std::vector<std::string> texts = SplitToPieces(Bytes(notes), "notes.txt", 2, 4);
    ASSERT_EQ(texts.size(), 4u);
    for (int k = 1; k <= 4; ++k) EXPECT_EQ(texts[k - 1], test::ReadFile(fixtures + "/" + PieceName("notes.", k))) << k;
}

TEST(SplitToPieces, RefusesWhatNoPieceSetHolds) {
    const std::string data = Content(100);
    const std::vector<std::function<void()>> calls = {
        [&] { SplitToPieces(Bytes(data), "", 1, 2); },
        [&] { SplitToPieces(Bytes(data), "a", 0, 2); },
        [&] { SplitToPieces(Bytes(data), "a", 3, 2); },
        [&] { SplitToPieces(Bytes(data), "a", 2, 1000); },
        [&] { SplitToPieces(Bytes(data), "a", PieceSize{9}); },
        [&] { SplitToPieces(Bytes(data), "a", PieceSize{10}, Redundancy{-1}); },
        [&] { SplitToPieces(Bytes(Content(300000)), "a", PieceSize{10}, Redundancy{100}); },  // 1250 + 1250 pieces
    };
    for (std::size_t k = 0; k < calls.size(); ++k) EXPECT_THROW(calls[k](), std::invalid_argument) << k;
    EXPECT_THROW(CountPieces(-1, 10000, 50), std::invalid_argument);
}

// Pieces of two files spread over a mail, a page of notes and bare piece texts; some lost.
TEST(RebuildFromPieces, FindsGroupsAndRebuildsEveryFileFromAnyTexts) {
    const std::string a = Content(100000), b = Content(70000, 5);
    const std::vector<std::string> piecesA = SplitToPieces(Bytes(a), "a.dat", 3, 5);
    const std::vector<std::string> piecesB = SplitToPieces(Bytes(b), "dir/b.txt", 2, 4);
    const std::vector<std::string> texts = {
        "From: me\nSubject: pieces\n\n" + piecesA[4] + "\nregards\n",
        "notes before\n" + piecesB[1] + "between\n" + piecesA[0],
        piecesB[3],
        piecesA[2],
    };
    const FoundPieces found = RebuildFromPieces(texts);
    ASSERT_EQ(found.files.size(), 2u);
    EXPECT_TRUE(found.unplaced.empty());
    const FoundFile& fileA = found.files[0].name == "a.dat" ? found.files[0] : found.files[1];
    const FoundFile& fileB = found.files[0].name == "a.dat" ? found.files[1] : found.files[0];
    EXPECT_EQ(fileA.verdict, FileVerdict::Rebuilt) << fileA.reason;
    EXPECT_EQ(Text(fileA.bytes), a);
    EXPECT_EQ(fileA.size, a.size());
    EXPECT_EQ(fileA.needed, 3);
    EXPECT_EQ(fileA.total, 5);
    EXPECT_EQ(fileA.missingNumbers, (std::vector<int>{2, 4}));
    EXPECT_EQ(fileA.fileCrc, piecesA[0].substr(piecesA[0].find("FILECRC: ") + 9, 8));
    ASSERT_EQ(fileA.pieces.size(), 3u);
    for (const PieceReport& piece : fileA.pieces) EXPECT_EQ(piece.use, PieceUse::Intact);
    EXPECT_EQ(fileB.name, "b.txt");
    EXPECT_EQ(fileB.verdict, FileVerdict::Rebuilt) << fileB.reason;
    EXPECT_EQ(Text(fileB.bytes), b);

    // The same texts checked: the same verdicts, no bytes kept.
    const FoundPieces checked = CheckPieces(texts);
    ASSERT_EQ(checked.files.size(), 2u);
    for (const FoundFile& file : checked.files) {
        EXPECT_EQ(file.verdict, FileVerdict::Rebuilt);
        EXPECT_TRUE(file.bytes.empty());
        EXPECT_EQ(file.size, file.name == "a.dat" ? a.size() : b.size());
    }
}

// Replaces the character at `at` of the data line `line` (0-based, after the four header lines).
std::string Damage(std::string piece, int line, std::size_t at, char by) {
    std::size_t start = 0;
    for (int k = 0; k < 4 + line; ++k) start = piece.find('\n', start) + 1;
    piece[start + at] = by;
    return piece;
}

TEST(RebuildFromPieces, CorrectsDamagedRowsAndSaysWhichPiecesWereDamaged) {
    const std::string data = Content(20000);
    const std::vector<std::string> pieces = SplitToPieces(Bytes(data), "rows.bin", 3, 5);
    // Two of four pieces damaged in different lines: only two intact, but every row has three values.
    const std::vector<std::string> texts = {Damage(pieces[0], 3, 10, '!'), pieces[1], Damage(pieces[2], 7, 5, '*'), pieces[3]};
    const FoundPieces found = RebuildFromPieces(texts);
    ASSERT_EQ(found.files.size(), 1u);
    const FoundFile& file = found.files[0];
    EXPECT_EQ(file.verdict, FileVerdict::Rebuilt) << file.reason;
    EXPECT_EQ(Text(file.bytes), data);
    ASSERT_EQ(file.pieces.size(), 4u);
    int damaged = 0;
    for (const PieceReport& piece : file.pieces) {
        if (piece.number == 1 || piece.number == 3) {
            ++damaged;
            EXPECT_EQ(piece.use, PieceUse::Damaged);
            EXPECT_EQ(piece.reason, PieceStatus::Damaged);
            EXPECT_FALSE(piece.reasonText.empty());
            EXPECT_GT(piece.erasedRows, 0u);
        } else {
            EXPECT_EQ(piece.use, PieceUse::Intact);
        }
    }
    EXPECT_EQ(damaged, 2);
}

TEST(RebuildFromPieces, SaysWhyAFileCannotBeRebuiltOrKept) {
    const std::string data = Content(30000);
    const std::vector<std::string> pieces = SplitToPieces(Bytes(data), "few.bin", 3, 4);
    const FoundPieces tooFew = RebuildFromPieces(std::vector<std::string>{pieces[0], pieces[3], "no piece here"});
    ASSERT_EQ(tooFew.files.size(), 1u);
    EXPECT_EQ(tooFew.files[0].verdict, FileVerdict::Failed);
    EXPECT_FALSE(tooFew.files[0].reason.empty());
    EXPECT_TRUE(tooFew.files[0].bytes.empty());
    EXPECT_EQ(tooFew.files[0].missingNumbers, (std::vector<int>{2, 3}));

    // A piece whose header no longer reads belongs to no file.
    std::string headless = pieces[1];
    headless.replace(headless.find("NEEDED: 3"), 9, "NEEDED: x");
    const FoundPieces unplaced = RebuildFromPieces(std::vector<std::string>{headless});
    EXPECT_TRUE(unplaced.files.empty());
    ASSERT_EQ(unplaced.unplaced.size(), 1u);
    EXPECT_EQ(unplaced.unplaced[0].use, PieceUse::Rejected);
    EXPECT_EQ(unplaced.unplaced[0].reason, PieceStatus::Damaged);

    RebuildFromPiecesOptions small;
    small.memoryLimit = 1000;
    const FoundPieces tooLarge = RebuildFromPieces(pieces, small);
    ASSERT_EQ(tooLarge.files.size(), 1u);
    EXPECT_EQ(tooLarge.files[0].verdict, FileVerdict::TooLarge);
    EXPECT_EQ(tooLarge.files[0].size, data.size());
    EXPECT_TRUE(tooLarge.files[0].bytes.empty());
    EXPECT_EQ(CheckPieces(pieces, small).files[0].verdict, FileVerdict::Rebuilt);  // nothing kept: no limit

    // The limit is for all files together; a file too large for it leaves its room to the next.
    const std::string little = Content(900, 3);
    std::vector<std::string> both = pieces;
    for (const std::string& piece : SplitToPieces(Bytes(little), "little.bin", 1, 2)) both.push_back(piece);
    const FoundPieces shared = RebuildFromPieces(both, small);
    ASSERT_EQ(shared.files.size(), 2u);
    EXPECT_EQ(shared.files[0].verdict, FileVerdict::TooLarge);
    EXPECT_EQ(shared.files[1].verdict, FileVerdict::Rebuilt);
    EXPECT_EQ(Text(shared.files[1].bytes), little);
}

std::string WithLineFeeds(std::string text) {
    for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) text.erase(at, 1);
    return text;
}

// Every way a text can hold pieces, as texts and as files: a piece as written and one with LF line
// ends (both read where they are), two pieces one after the other, a piece damaged as it stands,
// pieces in a mail, and a text with none.
TEST(RebuildFromPieceFiles, FindsWhatRebuildFromPiecesFindsInTheSameTexts) {
    const std::string a = Content(60000, 2), b = Content(9000, 4);
    const std::vector<std::string> piecesA = SplitToPieces(Bytes(a), "a.bin", 3, 6);
    const std::vector<std::string> piecesB = SplitToPieces(Bytes(b), "b.bin", 2, 3);
    const std::vector<std::string> texts = {
        piecesA[0],
        WithLineFeeds(piecesA[1]),
        piecesA[2] + piecesB[0],
        Damage(piecesA[3], 2, 4, '#'),
        "From: me\nSubject: b\n\n" + piecesB[2] + "\nbye\n",
        "",
        "nothing here\n",
    };
    test::ScratchDir dir;
    std::vector<std::string> paths;
    for (std::size_t k = 0; k < texts.size(); ++k) {
        paths.push_back((dir / ("text" + std::to_string(k))).string());
        dir.Write("text" + std::to_string(k), texts[k]);
    }
    const FoundPieces fromTexts = RebuildFromPieces(texts);
    const FoundPieces fromFiles = RebuildFromPieceFiles(paths);
    for (const FoundPieces* found : {&fromTexts, &fromFiles}) {
        ASSERT_EQ(found->files.size(), 2u);
        EXPECT_TRUE(found->unplaced.empty());
        const FoundFile& fileA = found->files[0];
        EXPECT_EQ(fileA.name, "a.bin");
        EXPECT_EQ(fileA.verdict, FileVerdict::Rebuilt) << fileA.reason;
        EXPECT_EQ(Text(fileA.bytes), a);
        EXPECT_EQ(fileA.missingNumbers, (std::vector<int>{4, 5, 6}));
        ASSERT_EQ(fileA.pieces.size(), 4u);
        const std::size_t inputs[] = {0, 1, 2, 3};
        for (std::size_t k = 0; k < 4; ++k) {
            EXPECT_EQ(fileA.pieces[k].number, static_cast<int>(k + 1));
            EXPECT_EQ(fileA.pieces[k].text, inputs[k]);
            EXPECT_EQ(fileA.pieces[k].use, k == 3 ? PieceUse::Rejected : PieceUse::Intact) << k;
        }
        const FoundFile& fileB = found->files[1];
        EXPECT_EQ(fileB.verdict, FileVerdict::Rebuilt) << fileB.reason;
        EXPECT_EQ(Text(fileB.bytes), b);
        ASSERT_EQ(fileB.pieces.size(), 2u);
        EXPECT_EQ(fileB.pieces[0].text, 2u);
        EXPECT_EQ(fileB.pieces[1].text, 4u);
    }

    paths.push_back((dir / "missing").string());
    try {
        RebuildFromPieceFiles(paths);
        ADD_FAILURE() << "a missing file was passed over";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find(paths.back()), std::string::npos) << error.what();
    }
}

// The pages of a print form may each be a text of their own, in any order: the texts are read as one
// for them, and the pieces are told as found in the first text that holds lines of a print form.
TEST(RebuildFromPieces, APrintFormSpreadOverTextsInAnyOrderRebuilds) {
    const std::string content = Content(12000, 5);
    const std::vector<std::string> pieces = SplitToPieces(Bytes(content), "big.bin", 1, 2);
    std::vector<std::string> texts;
    for (const std::string& piece : pieces) {
        const std::vector<PrintPage> pages = LayOutPrintForm(piece).value();
        for (const PrintPage& page : pages) {
            std::string text = "Scanned page\n";
            for (const std::string& words : page.words) text += words + "\n";
            for (const std::string& line : page.lines) text += line + "\n";
            texts.push_back(text);
        }
    }
    ASSERT_EQ(texts.size(), 8u);
    std::shuffle(texts.begin(), texts.end(), std::mt19937(8));
    texts.insert(texts.begin() + 3, "a text with no piece in it\n");
    const std::string other = Content(100, 6);
    texts[5] += SplitToPieces(Bytes(other), "other.txt", 1, 1)[0];  // a page that holds a piece as written too

    test::ScratchDir dir;
    std::vector<std::string> paths;
    for (std::size_t k = 0; k < texts.size(); ++k) {
        paths.push_back((dir / ("page" + std::to_string(k))).string());
        dir.Write("page" + std::to_string(k), texts[k]);
    }
    const FoundPieces rebuilt = RebuildFromPieces(texts);
    const FoundPieces checked = CheckPieces(texts);
    const FoundPieces fromFiles = RebuildFromPieceFiles(paths);
    for (const FoundPieces* found : {&rebuilt, &checked, &fromFiles}) {
        ASSERT_EQ(found->files.size(), 2u);
        const FoundFile& file = found->files[0];
        EXPECT_EQ(file.name, "big.bin");
        EXPECT_EQ(file.verdict, FileVerdict::Rebuilt) << file.reason;
        EXPECT_EQ(file.size, content.size());
        EXPECT_TRUE(file.missingNumbers.empty());
        ASSERT_EQ(file.pieces.size(), 2u);
        for (const PieceReport& piece : file.pieces) {
            EXPECT_EQ(piece.use, PieceUse::Intact) << piece.reasonText;
            EXPECT_EQ(piece.text, 0u) << "piece " << piece.number;
        }
        EXPECT_EQ(found->files[1].name, "other.txt");
        EXPECT_EQ(found->files[1].verdict, FileVerdict::Rebuilt) << found->files[1].reason;
        ASSERT_EQ(found->files[1].pieces.size(), 1u);
        EXPECT_EQ(found->files[1].pieces[0].text, 5u);
    }
    EXPECT_EQ(Text(rebuilt.files[0].bytes), content);
    EXPECT_EQ(Text(fromFiles.files[0].bytes), content);
    EXPECT_TRUE(checked.files[0].bytes.empty());
}

// A piece whose FILECRC OCR read with a digit too many joins the file of the pieces that agree
// with it, as a damaged piece whose rows are used; pieces that all lost FILECRC rebuild nothing
// known to be the file.
TEST(RebuildFromPieces, APieceWhoseFileCrcWasMisreadIsUsedToCorrectRows) {
    const std::string data = Content(9000, 5);
    const std::vector<std::string> pieces = SplitToPieces(Bytes(data), "crc.bin", 3, 5);
    const auto misread = [](std::string piece) {
        const std::size_t at = piece.find("FILECRC: ") + 9;
        // A digit added between two others that differ from it leaves no doubled digit to drop.
        for (char added : std::string("0123456789"))
            if (piece[at + 3] != added && piece[at + 4] != added) return piece.insert(at + 4, 1, added);
        return piece;
    };
    // Two intact pieces of three needed: the file rebuilds only with the misread one.
    const FoundPieces found = RebuildFromPieces(std::vector<std::string>{pieces[0], misread(pieces[1]), pieces[4]});
    ASSERT_EQ(found.files.size(), 1u);
    const FoundFile& file = found.files[0];
    EXPECT_EQ(file.verdict, FileVerdict::Rebuilt) << file.reason;
    EXPECT_EQ(Text(file.bytes), data);
    ASSERT_EQ(file.pieces.size(), 3u);
    for (const PieceReport& piece : file.pieces) {
        EXPECT_EQ(piece.use, piece.number == 2 ? PieceUse::Damaged : PieceUse::Intact) << piece.number;
        EXPECT_EQ(piece.reasonText, piece.number == 2 ? "damaged (the FILECRC field cannot be read)" : "") << piece.number;
    }

    const FoundPieces unchecked =
        RebuildFromPieces(std::vector<std::string>{misread(pieces[0]), misread(pieces[1]), misread(pieces[4])});
    ASSERT_EQ(unchecked.files.size(), 1u);
    EXPECT_EQ(unchecked.files[0].verdict, FileVerdict::Failed);
    EXPECT_EQ(unchecked.files[0].reason, "the FILECRC of every piece cannot be read, so the rebuilt data cannot be checked");
    EXPECT_TRUE(unchecked.files[0].bytes.empty());
}

// A piece in a document whose lost last line was typed over with signs loses only that line's rows.
TEST(RebuildFromPieces, ALastLineTypedOverWithSignsErasesOnlyItsRows) {
    const std::string data = Content(20000, 7);
    const std::vector<std::string> pieces = SplitToPieces(Bytes(data), "typed.bin", 2, 4);
    std::string typed = pieces[0];
    const std::size_t end = typed.rfind("\r\n", typed.rfind("\r\n") - 1);  // the end of the last data line
    const std::size_t start = typed.rfind("\r\n", end - 1) + 2;
    typed.replace(start, end - start, "*****");
    const std::vector<std::string> texts = {"Here it is:\n\n" + WithLineFeeds(typed) + "\nRegards\n",
                                            Damage(pieces[1], 5, 9, '!'), pieces[2]};
    const FoundPieces found = RebuildFromPieces(texts);
    ASSERT_EQ(found.files.size(), 1u);
    const FoundFile& file = found.files[0];
    EXPECT_EQ(file.verdict, FileVerdict::Rebuilt) << file.reason;
    EXPECT_EQ(Text(file.bytes), data);
    ASSERT_EQ(file.pieces.size(), 3u);
    EXPECT_EQ(file.pieces[0].use, PieceUse::Damaged);
    EXPECT_GT(file.pieces[0].erasedRows, 0u);
    EXPECT_LE(file.pieces[0].erasedRows, 27u);  // the 54 bytes of a line at most, two to a row
}

TEST(RebuildFromPieces, TellsItsProgressInBytesRebuilt) {
    const std::string data = Content(3 << 20, 6);
    const std::vector<std::string> pieces = SplitToPieces(Bytes(data), "big.bin", 3, 4);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> told;
    RebuildFromPiecesOptions options;
    options.progress = [&](std::uint64_t done, std::uint64_t most) { told.emplace_back(done, most); };
    const FoundPieces found = RebuildFromPieces(pieces, options);
    ASSERT_EQ(found.files.size(), 1u);
    EXPECT_EQ(Text(found.files[0].bytes), data);
    ASSERT_GE(told.size(), 3u);  // every MiB of the three, and at the end
    for (std::size_t k = 0; k < told.size(); ++k) {
        EXPECT_LE(told[k].first, told[k].second) << k;
        EXPECT_EQ(told[k].second, told[0].second) << k;
        if (k > 0) {
            EXPECT_GE(told[k].first, told[k - 1].first) << k;
        }
    }
    EXPECT_EQ(told.back().first, data.size());
    EXPECT_LT(told.back().second, data.size() + data.size() / 100);  // the most is close to the size
}

// Text in memory needs no folder to write to.
TEST(RebuildFromPieces, NeedsNoWritableTemporaryFolder) {
    const char* old = std::getenv("TMPDIR");
    const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    test::ScratchDir dir;
    setenv("TMPDIR", (dir / "missing" / "folder").c_str(), 1);
    const std::string data = Content(5000);
    const std::vector<std::string> pieces = SplitToPieces(Bytes(data), "t.bin", 1, 2);
    const FoundPieces found = RebuildFromPieces(pieces);
    const std::vector<FoundPiece> read = ReadPieces(pieces[1]);
    if (saved) setenv("TMPDIR", saved->c_str(), 1);
    else unsetenv("TMPDIR");
    ASSERT_EQ(found.files.size(), 1u);
    EXPECT_EQ(Text(found.files[0].bytes), data);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].status, FoundPieceStatus::Good);
}

}  // namespace
}  // namespace parcelon
