// SPDX-License-Identifier: MIT
// Pieces as mail, terminals, editors and people leave them: other line ends, quoting, re-wrapped bodies,
// text around them, several in one file, damage on top; unparcelon must still rebuild and restore.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "support/PieceNames.h"
#include "support/ProgramRun.h"

namespace parcelon::test {
namespace {

namespace fs = std::filesystem;

const std::string kParcelon = PARCELON_EXE;
const std::string kUnparcelon = UNPARCELON_EXE;

// 2002 bytes in pieces of 20 lines: 3 pieces needed, 6 written, each with 13 data lines, the last
// one ending in "=".
constexpr std::size_t kFileSize = 2002;
constexpr int kTotal = 6;
constexpr std::size_t kFirstDataLine = 4;

using Edit = std::function<std::string(const std::string&)>;

// ---- Edits of a piece text. Each takes lines ending in CR LF and gives lines ending in CR LF, except
// those that change the line ends, which come last when edits are chained. ----

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find("\r\n", at);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

std::string Join(const std::vector<std::string>& lines, const std::string& end = "\r\n") {
    std::string text;
    for (const std::string& line : lines) text += line + end;
    return text;
}

Edit LineEnds(const std::string& end) {
    return [end](const std::string& piece) { return Join(Lines(piece), end); };
}

Edit EveryLine(const std::string& before, const std::string& after) {
    return [before, after](const std::string& piece) {
        std::vector<std::string> lines = Lines(piece);
        for (std::string& line : lines) line = before + line + after;
        return Join(lines);
    };
}

Edit Quoted(const std::string& prefix) { return EveryLine(prefix, ""); }

Edit Around(const std::string& before, const std::string& after) {
    return [before, after](const std::string& piece) { return before + piece + after; };
}

// The data lines joined and cut again every `width` characters; width 0 leaves them on one line.
Edit Rewrapped(std::size_t width) {
    return [width](const std::string& piece) {
        const std::vector<std::string> lines = Lines(piece);
        std::string body;
        for (std::size_t i = kFirstDataLine; i + 1 < lines.size(); ++i) body += lines[i];
        std::vector<std::string> result(lines.begin(), lines.begin() + kFirstDataLine);
        const std::size_t step = width == 0 ? body.size() : width;
        for (std::size_t at = 0; at < body.size(); at += step) result.push_back(body.substr(at, step));
        result.push_back(lines.back());
        return Join(result);
    };
}

std::string BlankLineInBody(const std::string& piece) {
    std::vector<std::string> lines = Lines(piece);
    lines.insert(lines.begin() + kFirstDataLine + 3, "");
    return Join(lines);
}

std::string DoubleSpaced(const std::string& piece) { return EveryLine("", "\r\n")(piece); }

// "PIECENO:  1  NEEDED:  3 ... " and "FILECRC:  X  PIECECRC:  Y ", as a hand-edited or re-typed header.
std::string WideHeaderBlanks(const std::string& piece) {
    std::vector<std::string> lines = Lines(piece);
    for (const std::size_t i : {2u, 3u}) {
        std::string wide;
        for (const char c : lines[i]) wide += c == ' ' ? std::string("  ") : std::string(1, c);
        lines[i] = wide + " ";
    }
    return Join(lines);
}

// What a quoted-printable encoder leaves when the mail is read undecoded: "=" as "=3D", and lines
// longer than 76 characters broken with a "=" before the line end, never inside an escape.
std::string QuotedPrintable(const std::string& piece) {
    std::string text;
    for (const std::string& line : Lines(piece)) {
        std::string encoded;
        for (const char c : line) encoded += c == '=' ? std::string("=3D") : std::string(1, c);
        while (encoded.size() > 76) {
            std::size_t cut = 75;
            if (encoded[cut - 1] == '=') cut -= 1;
            else if (encoded[cut - 2] == '=') cut -= 2;
            text += encoded.substr(0, cut) + "=\r\n";
            encoded.erase(0, cut);
        }
        text += encoded + "\r\n";
    }
    return text;
}

Edit Chain(std::vector<Edit> edits) {
    return [edits](const std::string& piece) {
        std::string text = piece;
        for (const Edit& edit : edits) text = edit(text);
        return text;
    };
}

// Another Base64 character at data line `line`, character `at`: the lowest bit of its 6-bit value
// flipped, so exactly one byte of the data is wrong and only the checksum can tell.
std::string WrongBase64Character(const std::string& piece, std::size_t line, std::size_t at) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<std::string> lines = Lines(piece);
    char& c = lines.at(kFirstDataLine + line).at(at);
    c = alphabet.at(alphabet.find(c) ^ 1u);
    return Join(lines);
}

const std::string kParagraphsBefore =
    "Hello all,\r\n\r\nhere is the next part of the archive. Save everything from the start line to the\r\n"
    "end line, or simply this whole message.\r\n\r\n";
const std::string kParagraphsAfter =
    "\r\nThe next part follows tomorrow.\r\n\r\nRegards,\r\nA. Sender\r\n";

// ---- The fixture: f.txt split into f.001 to f.006 in a scratch directory; the tests write edited
// piece texts and expect f.txt back. ----

class PieceSurvival : public ::testing::Test {
protected:
    void SetUp() override {
        std::mt19937 generator(2002);
        for (char& c : original) c = static_cast<char>(generator());
        Write("f.txt", original);
        const ProgramResult split = RunProgram(kParcelon, {"-s", "20", "-r", "100", "f.txt"}, dir.path());
        ASSERT_EQ(split.status, 0) << split.err;
        ASSERT_TRUE(Contains(split.out, " into 6 pieces with 3 pieces needed")) << split.out;
        for (int k = 1; k <= kTotal; ++k) pieces[k] = Read(PieceName(k));
        ASSERT_EQ(Lines(pieces[1]).size(), kFirstDataLine + 13 + 1);
        ASSERT_TRUE(Contains(pieces[1], "=\r\n< END OF PARCELON PIECE >\r\n"));  // "=3D" changes a data line
        RemoveSet();
    }

    void RemoveSet() {
        fs::remove(dir / "f.txt");
        for (int k = 1; k <= kTotal; ++k) fs::remove(dir / PieceName(k));
    }
    void WriteEdited(const Edit& edit) {
        for (int k = 1; k <= kTotal; ++k) Write(PieceName(k), edit(pieces[k]));
    }

    ProgramResult Run(const std::vector<std::string>& args) { return RunProgram(kUnparcelon, args, dir.path()); }

    // Runs unparcelon on files and expects exit 0 and f.txt as it was; f.txt is removed again.
    void ExpectRebuilt(const std::vector<std::string>& files) {
        SCOPED_TRACE(::testing::PrintToString(files));
        const ProgramResult r = Run(files);
        EXPECT_EQ(r.status, 0) << "stdout:\n" << r.out << "stderr:\n" << r.err;
        EXPECT_TRUE(fs::exists(dir / "f.txt") && Read("f.txt") == original);
        fs::remove(dir / "f.txt");
    }

    std::string Read(const std::string& name) { return ReadFile(dir / name); }
    void Write(const std::string& name, const std::string& content) { WriteFile(dir / name, content); }

    ScratchDir dir;
    std::string original = std::string(kFileSize, '\0');
    std::map<int, std::string> pieces;  // as parcelon wrote them
};

// ---- Every piece of the set edited the same way ----

struct EditCase {
    std::string name;  // a test name: letters and digits
    Edit edit;
};

std::string CaseName(const ::testing::TestParamInfo<EditCase>& info) { return info.param.name; }
void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }

class PieceSurvivalEdited : public PieceSurvival, public ::testing::WithParamInterface<EditCase> {};

// All six pieces, and exactly three so that each one named must have been read.
TEST_P(PieceSurvivalEdited, RebuildsTheFile) {
    WriteEdited(GetParam().edit);
    ExpectRebuilt(PieceNames({1, 2, 3, 4, 5, 6}));
    ExpectRebuilt(PieceNames({6, 1, 4}));
}

INSTANTIATE_TEST_SUITE_P(
    PieceSurvival, PieceSurvivalEdited,
    ::testing::Values(
        EditCase{"LfLineEnds", LineEnds("\n")},
        EditCase{"CrCrLfLineEnds", LineEnds("\r\r\n")},
        EditCase{"LoneCrLineEnds", LineEnds("\r")},
        EditCase{"TrailingSpaces", EveryLine("", "   ")},
        EditCase{"TrailingTab", EveryLine("", "\t")},
        EditCase{"LeadingSpace", EveryLine(" ", "")},
        EditCase{"Utf8ByteOrderMark", Around("\xEF\xBB\xBF", "")},
        EditCase{"QuotedGreaterSpace", Quoted("> ")},
        EditCase{"QuotedTwice", Quoted(">> ")},
        EditCase{"QuotedWithoutBlank", Quoted(">")},
        EditCase{"QuotedTwiceWithBlanks", Quoted("> > ")},
        EditCase{"RewrappedAt60", Rewrapped(60)},
        EditCase{"RewrappedAt76", Rewrapped(76)},
        EditCase{"BodyOnOneLine", Rewrapped(0)},
        EditCase{"BlankLineInBody", BlankLineInBody},
        EditCase{"DoubleSpaced", DoubleSpaced},
        EditCase{"ExtraBlanksInHeaderLines", WideHeaderBlanks},
        EditCase{"QuotedPrintableEscapes", QuotedPrintable},
        EditCase{"QuotedPrintableSoftBreaks", Chain({Rewrapped(0), QuotedPrintable})},
        EditCase{"LfTrailingBlanksQuoted", Chain({EveryLine("", " \t "), Quoted("> "), LineEnds("\n")})},
        EditCase{"RewrappedAt64QuotedLf", Chain({Rewrapped(64), Quoted("> "), LineEnds("\n")})},
        EditCase{"MailReplyTextAroundQuotedLf",
                 Chain({Quoted("> "), Around("On Monday, A. Sender wrote:\r\n", "\r\nThanks, got it.\r\n"),
                        LineEnds("\n")})},
        EditCase{"TextBeforeAndAfter", Around(kParagraphsBefore, kParagraphsAfter)}),
    CaseName);

// ---- Text around pieces, and several pieces in one file ----

struct FilesCase {
    std::string name;
    // The files to write and give to unparcelon, made from the six piece texts.
    std::function<std::map<std::string, std::string>(const std::map<int, std::string>&)> files;
};

void PrintTo(const FilesCase& c, std::ostream* os) { *os << c.name; }

class PieceSurvivalAmongText : public PieceSurvival, public ::testing::WithParamInterface<FilesCase> {};

TEST_P(PieceSurvivalAmongText, RebuildsTheFile) {
    std::vector<std::string> names;
    for (const auto& [name, content] : GetParam().files(pieces)) {
        Write(name, content);
        names.push_back(name);
    }
    ExpectRebuilt(names);
}

std::string Mail(int k, const std::string& piece) {
    return "From: sender@example.org\nTo: list@example.org\nSubject: f.txt, part " + std::to_string(k) +
           " of 6\nDate: Mon, 3 Mar 2025 10:00:00 +0000\n\n" + LineEnds("\n")(piece) + "-- \nA. Sender\n";
}

INSTANTIATE_TEST_SUITE_P(
    PieceSurvival, PieceSurvivalAmongText,
    ::testing::Values(
        FilesCase{"EachPieceInsideADocument",
                  [](const std::map<int, std::string>& p) {
                      std::map<std::string, std::string> files;
                      for (const auto& [k, piece] : p)
                          files["part" + std::to_string(k) + ".txt"] = kParagraphsBefore + piece + kParagraphsAfter;
                      return files;
                  }},
        FilesCase{"AllPiecesInOneFileBackToBack",
                  [](const std::map<int, std::string>& p) {
                      std::string all;
                      for (const auto& [k, piece] : p) all += piece;
                      return std::map<std::string, std::string>{{"all.txt", all}};
                  }},
        FilesCase{"AllPiecesInOneFileWithTextBetween",
                  [](const std::map<int, std::string>& p) {
                      std::string all = kParagraphsBefore;
                      for (const auto& [k, piece] : p) all += piece + "\r\nPart " + std::to_string(k) + " ends here.\r\n\r\n";
                      return std::map<std::string, std::string>{{"all.txt", all + kParagraphsAfter}};
                  }},
        FilesCase{"EachPieceInAMailSavedWhole",
                  [](const std::map<int, std::string>& p) {
                      std::map<std::string, std::string> files;
                      for (const auto& [k, piece] : p) files["mail" + std::to_string(k) + ".eml"] = Mail(k, piece);
                      return files;
                  }},
        FilesCase{"MailboxOfAllTheMails",
                  [](const std::map<int, std::string>& p) {
                      std::string box;
                      for (const auto& [k, piece] : p) box += "From sender@example.org Mon Mar  3 10:00:00 2025\n" + Mail(k, piece) + "\n";
                      return std::map<std::string, std::string>{{"inbox.mbox", box}};
                  }}),
    [](const ::testing::TestParamInfo<FilesCase>& info) { return info.param.name; });

// ---- Text that only talks about pieces ----

// A start line (and perhaps a FILENAME line) quoted in prose is no piece: the file is skipped as any
// other text is, not taken for a damaged piece.
TEST_F(PieceSurvival, ADocumentQuotingOnlyAStartLineIsNotAPiece) {
    const std::string start = "< START OF PARCELON PIECE - FORMAT VERSION 1.0 >\r\n";
    const std::vector<std::pair<std::string, std::string>> documents = {
        {"start line", "Each piece begins with the line\r\n\r\n" + start + "\r\nand ends with an end line.\r\n"},
        {"start line and FILENAME", "A piece starts so:\r\n\r\n" + start + "FILENAME: f.txt\r\n\r\nand so on.\r\n"},
        {"start line as the last line", "It begins with\r\n" + start},
        {"quoted, LF", "> " + start.substr(0, start.size() - 2) + "\n> FILENAME: f.txt\n\nWhat is this?\n"},
    };
    for (const auto& [what, text] : documents) {
        SCOPED_TRACE(what);
        Write("notes.txt", text);
        const ProgramResult alone = Run({"notes.txt"});
        EXPECT_EQ(alone.status, 4) << "stdout:\n" << alone.out << "stderr:\n" << alone.err;
        EXPECT_TRUE(Contains(alone.out, "notes.txt: not a piece, skipped\n")) << alone.out;
        EXPECT_TRUE(Contains(alone.err, "no piece")) << alone.err;
        EXPECT_EQ(Read("notes.txt"), text);

        // Among the pieces of a set, it is skipped the same way and keeps nothing from being rebuilt.
        WriteEdited([](const std::string& piece) { return piece; });
        const ProgramResult among = Run({"f.001", "notes.txt", "f.002", "f.003"});
        EXPECT_EQ(among.status, 0) << "stdout:\n" << among.out << "stderr:\n" << among.err;
        EXPECT_TRUE(Contains(among.out, "notes.txt: not a piece, skipped\n")) << among.out;
        EXPECT_FALSE(Contains(among.err, "notes.txt")) << among.err;
        EXPECT_TRUE(Read("f.txt") == original);
        RemoveSet();
    }
}

// ---- Damage on top of the edits ----

// Every piece has one wrong Base64 character, each in another data line, so no row holds more than one
// wrong value: five or six pieces correct it, whatever was done to the text.
TEST_F(PieceSurvival, EditedPiecesEachWithOneWrongCharacterRebuildThroughRowCorrection) {
    const std::vector<std::pair<std::string, Edit>> edits = {
        {"LF", LineEnds("\n")},  // read as it is today: shows the damage alone is corrected
        {"quoted, LF", Chain({Quoted("> "), LineEnds("\n")})},
        {"re-wrapped at 60, quoted, LF", Chain({Rewrapped(60), Quoted("> "), LineEnds("\n")})},
    };
    for (const auto& [what, edit] : edits) {
        SCOPED_TRACE(what);
        for (int k = 1; k <= kTotal; ++k) {
            const std::size_t line = 2 * static_cast<std::size_t>(k - 1), at = 20 + 7 * static_cast<std::size_t>(k);
            Write(PieceName(k), edit(WrongBase64Character(pieces[k], line, at)));
        }
        ExpectRebuilt(PieceNames({1, 2, 3, 4, 5}));  // needed + 2
        ExpectRebuilt(PieceNames({6, 2, 4, 1, 3}));
        ExpectRebuilt(PieceNames({1, 2, 3, 4, 5, 6}));
        RemoveSet();
    }
}

// ---- --restore over a set left in many states ----

ino_t Inode(const fs::path& file) {
    struct stat st{};
    ::lstat(file.c_str(), &st);
    return st.st_ino;
}

// f.001 LF with trailing blanks, f.002 as written, f.003 gone, f.004 quoted, piece 5 only inside a
// document, f.006 with one wrong character: every piece file comes back as parcelon wrote it, the
// document stays as it is, and each piece written is named.
TEST_F(PieceSurvival, RestoreAfterAMixedSetWritesEveryPieceAsMade) {
    const std::string notes = kParagraphsBefore + pieces[5] + kParagraphsAfter;
    Write("f.001", Chain({EveryLine("", "  "), LineEnds("\n")})(pieces[1]));
    Write("f.002", pieces[2]);
    Write("f.004", Quoted("> ")(pieces[4]));
    Write("notes.txt", notes);
    Write("f.006", WrongBase64Character(pieces[6], 5, 33));
    const ino_t intact = Inode(dir / "f.002");

    const ProgramResult r = Run({"--restore", "f.001", "f.002", "f.004", "f.006", "notes.txt"});
    EXPECT_EQ(r.status, 0) << "stdout:\n" << r.out << "stderr:\n" << r.err;
    EXPECT_TRUE(Read("f.txt") == original);
    for (int k = 1; k <= kTotal; ++k) EXPECT_TRUE(Read(PieceName(k)) == pieces[k]) << PieceName(k) << ":\n" << Read(PieceName(k));
    for (const int k : {1, 3, 4, 5, 6}) EXPECT_TRUE(Contains(r.out, PieceName(k))) << PieceName(k) << " not named:\n" << r.out;
    EXPECT_EQ(Inode(dir / "f.002"), intact);  // an intact piece is not written again
    EXPECT_EQ(Read("notes.txt"), notes);

    // Run again, nothing is left to restore and nothing changes.
    fs::remove(dir / "f.txt");
    const ProgramResult again = Run({"--restore", "f.001", "f.002", "f.003", "f.004", "f.005", "f.006", "notes.txt"});
    EXPECT_EQ(again.status, 0) << "stdout:\n" << again.out << "stderr:\n" << again.err;
    EXPECT_TRUE(Read("f.txt") == original);
    for (int k = 1; k <= kTotal; ++k) EXPECT_TRUE(Read(PieceName(k)) == pieces[k]) << PieceName(k);
    EXPECT_EQ(Read("notes.txt"), notes);
}

// A file at a piece's name that holds a piece of another file is no piece of this set to replace.
TEST_F(PieceSurvival, RestoreLeavesAPieceOfAnotherFileAtAPieceNameAlone) {
    fs::create_directory(dir / "other");
    WriteFile(dir / "other/g.txt", "another file, with another name\n");
    ASSERT_EQ(RunProgram(kParcelon, {"g.txt"}, dir / "other").status, 0);
    const std::string foreign = ReadFile(dir / "other/g.001");
    ASSERT_TRUE(Contains(foreign, "FILENAME: g.txt\r\n"));
    for (const int k : {1, 2, 4, 5, 6}) Write(PieceName(k), pieces[k]);
    Write("f.003", foreign);

    const ProgramResult r = Run({"--restore", "f.001", "f.002", "f.004", "f.005", "f.006"});
    EXPECT_TRUE(Read("f.txt") == original) << "stdout:\n" << r.out << "stderr:\n" << r.err;
    EXPECT_TRUE(Read("f.003") == foreign) << "f.003 now:\n" << Read("f.003");
    EXPECT_TRUE(Contains(r.out + r.err, "f.003")) << "stdout:\n" << r.out << "stderr:\n" << r.err;
    for (const int k : {1, 2, 4, 5, 6}) EXPECT_TRUE(Read(PieceName(k)) == pieces[k]) << PieceName(k);
}

// Mails written by Python's mail library and saved whole: the piece as a quoted-printable body, as a
// base64 attachment, and an mbox of mails that carry every piece in one way or another.
TEST(PieceSurvivalMail, SavedMailsRebuildTheirFile) {
    const fs::path fixtures = PARCELON_TEST_FIXTURES;
    const std::string notes = ReadFile(fixtures / "notes.txt");
    const struct {
        const char* name;
        std::vector<std::string> files;
    } cases[] = {
        {"a quoted-printable body and a base64 attachment", {"piece_as_qp_body.eml", "piece_as_base64_attachment.eml"}},
        {"an mbox", {"pieces.mbox"}},
        {"an mbox and a mail that repeats one of its pieces", {"pieces.mbox", "piece_as_qp_body.eml"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        std::vector<std::string> args;
        for (const std::string& file : c.files) {
            fs::copy_file(fixtures / file, dir / file);
            args.push_back(file);
        }
        const ProgramResult r = RunProgram(kUnparcelon, args, dir.path());
        EXPECT_EQ(r.status, 0) << "stdout:\n" << r.out << "stderr:\n" << r.err;
        EXPECT_TRUE(ReadFile(dir / "notes.txt") == notes);
    }
}

}  // namespace
}  // namespace parcelon::test
