// SPDX-License-Identifier: MIT
// PieceFinder through FindPieces: pieces that text handling has changed come out in the form
// parcelon writes, byte for byte, and text that holds no whole piece gives none.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "parcelon/piece/KeptPieces.h"
#include "parcelon/piece/PieceFinder.h"
#include "parcelon/piece/PieceLocator.h"
#include "support/ProgramRun.h"

namespace parcelon::test {
namespace {

// The text lines of a piece, without their line ends.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        // The text must end with CR LF, as the end of every line, the last included, is looked up
        // and stepped over.
        const std::size_t end = text.find("\r\n", start);
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// With CR LF this undoes Lines: the last line gets its line end back as well.
std::string Join(const std::vector<std::string>& lines, const std::string& lineEnd) {
    std::string text;
    for (const std::string& line : lines) text += line + lineEnd;
    return text;
}

// Skips the four header lines and the end line and runs the rest together without line ends, ready
// to be wrapped at another width.
std::string Body(const std::vector<std::string>& lines) {
    std::string body;
    for (std::size_t i = 4; i + 1 < lines.size(); ++i) body += lines[i];
    return body;
}

// The last line takes what is left: 130 characters at width 60 give lines of 60, 60 and 10. An
// empty body gives no lines.
std::vector<std::string> Wrap(const std::string& body, std::size_t width) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < body.size(); at += width) lines.push_back(body.substr(at, width));
    return lines;
}

// The header, then the given body lines, then the end line.
std::vector<std::string> WithBody(const std::vector<std::string>& lines, const std::vector<std::string>& body) {
    std::vector<std::string> result(lines.begin(), lines.begin() + 4);
    result.insert(result.end(), body.begin(), body.end());
    result.push_back(lines.back());
    return result;
}

// Works on its own copy, so the caller's lines can serve as the base for the next change.
std::vector<std::string> EachLine(std::vector<std::string> lines, const std::function<std::string(const std::string&)>& change) {
    for (std::string& line : lines) line = change(line);
    return lines;
}

// As a quoted-printable encoder writes it: '=' escaped, lines over 76 broken softly.
std::string QuotedPrintable(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        std::string escaped;
        for (const char c : line) escaped += c == '=' ? std::string("=3D") : std::string(1, c);
        // A cut line has 75 characters and the '=' of the soft break, 76 in all. An escaped line
        // of 160 characters is written as 75, 75 and 10.
        while (escaped.size() > 76) {
            text += escaped.substr(0, 75) + "=\n";
            escaped.erase(0, 75);
        }
        text += escaped + "\n";
    }
    return text;
}

// The words of the lines filled into lines of at most width characters, as a prose reflow does.
std::vector<std::string> Reflow(const std::vector<std::string>& lines, std::size_t width) {
    std::vector<std::string> out(1);
    for (const std::string& line : lines)
        for (std::size_t at = 0; at < line.size();) {
            const std::size_t blank = std::min(line.find(' ', at), line.size());
            const std::string word = line.substr(at, blank - at);
            at = blank + 1;
            if (word.empty()) continue;
            if (!out.back().empty() && out.back().size() + 1 + word.size() > width) out.emplace_back();
            out.back() += (out.back().empty() ? "" : " ") + word;
        }
    return out;
}

// Every line cut into lines of at most width characters, as fold -w does.
std::vector<std::string> Fold(const std::vector<std::string>& lines, std::size_t width) {
    std::vector<std::string> out;
    for (const std::string& line : lines)
        for (std::size_t at = 0; at == 0 || at < line.size(); at += width) out.push_back(line.substr(at, width));
    return out;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
    return text;
}

// Splits 1500 random bytes with the program and keeps its first two pieces as written, the first
// one also as lines. The tests change these in the ways mail and editors do, and Found runs the
// finder over the result. The fixed seed makes each run start from the same pieces.
class PieceFinderTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::mt19937 generator(7);
        std::string bytes(1500, '\0');
        for (char& c : bytes) c = static_cast<char>(generator());
        WriteFile(dir / "n.txt", bytes);
        ASSERT_EQ(RunProgram(PARCELON_EXE, {"n.txt"}, dir.path()).status, 0);
        piece = ReadFile(dir / "n.001");
        second = ReadFile(dir / "n.002");
        lines = Lines(piece);
        // The tests edit lines by number, up to index 9, and these must lie inside the body.
        ASSERT_GT(lines.size(), 20u);
    }

    // The pieces found in text, each as the bytes of its rewritten form.
    std::vector<std::string> Found(const std::string& text) {
        WriteFile(dir / "text", text);
        const LocatedFile located = FindPieces(SharedFile::OpenForReading(dir.File("text")));
        // An EXPECT, because the ASSERT macros return without a value and cannot stand in a
        // function that returns a vector.
        EXPECT_FALSE(located.readError);
        std::vector<std::string> pieces;
        for (const PieceText& p : located.pieces) {
            std::string bytes(p.length, '\0');
            // Each piece names its own file, offset and length. Reading with pread leaves the
            // descriptor's position alone, so the pieces can be read one after another even where
            // they share a file.
            EXPECT_EQ(::pread(p.file->Descriptor(), bytes.data(), bytes.size(), static_cast<off_t>(p.offset)),
                      static_cast<ssize_t>(bytes.size()));
            pieces.push_back(bytes);
        }
        return pieces;
    }

    ScratchDir dir;
    std::string piece, second;
    std::vector<std::string> lines;
};

TEST_F(PieceFinderTest, HandledPiecesComeOutAsParcelonWroteThem) {
    const std::string body = Body(lines);
    const std::vector<std::string> doubleSpaced = [&] {
        std::vector<std::string> spaced;
        for (const std::string& line : lines) spaced.insert(spaced.end(), {line, ""});
        return spaced;
    }();
    std::vector<std::string> oneBlankInserted = lines;
    oneBlankInserted.insert(oneBlankInserted.begin() + 9, "");
    std::vector<std::string> blankInOneLine = lines;
    blankInOneLine[7].insert(30, " ");
    std::vector<std::string> blankInHeader = lines;
    blankInHeader.insert(blankInHeader.begin() + 2, "");
    std::vector<std::string> looseHeader = lines;
    looseHeader[1] = "FILENAME:   n.txt  ";
    looseHeader[2] = " PIECENO:  1   NEEDED: 1  TOTAL: 2 ENCODING:   BASE64";
    looseHeader[3] = "FILECRC:\t" + lines[3].substr(9, 8) + "  PIECECRC:  " + lines[3].substr(28);
    const auto prefixed = [&](const std::string& prefix) {
        return EachLine(lines, [&](const std::string& line) { return prefix + line; });
    };
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"CR LF as written", piece},
        {"LF", Join(lines, "\n")},
        {"CR CR LF", Join(lines, "\r\r\n")},
        {"lone CR", Join(lines, "\r")},
        {"no line end after the end line", Join(lines, "\r\n").substr(0, piece.size() - 2)},
        {"trailing blanks", Join(EachLine(lines, [](const std::string& l) { return l + " \t "; }), "\r\n")},
        {"leading blank", Join(prefixed(" "), "\n")},
        {"byte-order mark", "\xEF\xBB\xBF" + piece},
        {"quoted", Join(prefixed("> "), "\n")},
        {"quoted twice", Join(prefixed(">> "), "\n")},
        {"quoted without a blank", Join(prefixed(">"), "\n")},
        {"quoted twice with blanks", Join(prefixed("> > "), "\r\n")},
        {"rewrapped at 60", Join(WithBody(lines, Wrap(body, 60)), "\n")},
        {"rewrapped at 76", Join(WithBody(lines, Wrap(body, 76)), "\r\n")},
        {"body on one line", Join(WithBody(lines, {body}), "\n")},
        {"body on one line longer than the line limit", ""},  // filled in below
        {"one blank line inserted", Join(oneBlankInserted, "\r\n")},
        {"double spacing", Join(doubleSpaced, "\r\n")},
        {"a blank inside one data line", Join(blankInOneLine, "\r\n")},
        {"a blank inside every data line", Join(EachLine(lines, [](const std::string& l) {
                                                    return l.size() == 72 ? l.substr(0, 20) + " " + l.substr(20) : l;
                                                }), "\r\n")},
        {"a blank line inside the header", Join(blankInHeader, "\r\n")},
        {"blanks around header values", Join(looseHeader, "\r\n")},
        {"quoted-printable", QuotedPrintable(lines)},
        {"quoted-printable of a body on one line", QuotedPrintable(WithBody(lines, {body}))},
        {"LF, trailing blanks and quoted", Join(EachLine(lines, [](const std::string& l) { return "> " + l + "  "; }), "\n")},
        {"rewrapped at 64, quoted, LF", Join(EachLine(WithBody(lines, Wrap(body, 64)), [](const std::string& l) { return "> " + l; }), "\n")},
        {"in a mail", "From: a@example.org\nSubject: piece\n\nHere it is:\n\n" + Join(lines, "\n") + "\n-- \nA. Sender\n"},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        if (text.empty()) {
            // A long body on one line: the piece of a file large enough to pass the finder's line limit.
            std::string big(12000, 'x');
            WriteFile(dir / "big.txt", big);
            ASSERT_EQ(RunProgram(PARCELON_EXE, {"big.txt"}, dir.path()).status, 0);
            const std::string bigPiece = ReadFile(dir / "big.001");
            const std::vector<std::string> bigLines = Lines(bigPiece);
            text = Join(WithBody(bigLines, {Body(bigLines)}), "\n");
            const std::vector<std::string> found = Found(text);
            ASSERT_EQ(found.size(), 1u) << c.name;
            EXPECT_EQ(found[0], bigPiece) << c.name;
            continue;
        }
        const std::vector<std::string> found = Found(text);
        ASSERT_EQ(found.size(), 1u) << c.name;
        EXPECT_EQ(found[0], piece) << c.name;
    }
}

// The second piece must come out whole in every row, whatever stands before it. The first differs
// between the rows, as one of them cuts it short, so it is compared after the loop.
TEST_F(PieceFinderTest, FindsEveryPieceOfAText) {
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"one after the other", piece + second},
        {"text around and between", "Dear all,\n\n" + piece + "\nand the other one:\n\n" + Join(Lines(second), "\n") + "\nBye\n"},
        {"a piece without its end line, then a whole one", piece.substr(0, piece.find("< END")) + second},
    };
    for (const auto& c : cases) {
        const std::vector<std::string> found = Found(c.text);
        ASSERT_EQ(found.size(), 2u) << c.name;
        EXPECT_EQ(found[1], second) << c.name;
    }
    EXPECT_EQ(Found(piece + second)[0], piece);
    // The piece cut short is still found, without its end line, for the checks to call it truncated.
    const std::string cut = piece.substr(0, piece.find("< END"));
    EXPECT_EQ(Found(cut + second)[0], cut);
}

// Header and end lines are read by their words wherever the line breaks fall.
TEST_F(PieceFinderTest, ReflowedHeadersAndEndLinesAreReadByTheirWords) {
    const std::vector<std::string> header(lines.begin(), lines.begin() + 4);
    const std::vector<std::string> data(lines.begin() + 4, lines.end() - 1);
    const std::string& end = lines.back();
    const auto with = [&](std::vector<std::string> head, std::vector<std::string> body, std::vector<std::string> tail) {
        head.insert(head.end(), body.begin(), body.end());
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    std::vector<std::string> dataGlued = data;
    dataGlued.back() += " " + end;
    std::vector<std::string> dataEndCut = data;
    dataEndCut.back() += " < END OF PARCELON";
    std::string oneLine;
    for (const std::string& line : lines) oneLine += line + " ";
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"reflowed at 75", Join(Reflow(lines, 75), "\n")},
        {"reflowed at 72 in a mail", "Hello,\n\nhere it is:\n\n" + Join(Reflow(lines, 72), "\r\n") + "\nBye\n"},
        {"header on one line", Join(with({header[0] + " " + header[1] + " " + header[2] + " " + header[3]}, data, {end}), "\n")},
        {"header lines joined after the start line", Join(with({header[0], header[1] + " " + header[2] + " " + header[3]}, data, {end}), "\n")},
        {"header broken at every blank", Join(with(Reflow(header, 1), data, {end}), "\n")},
        {"folded at 40", Join(Fold(lines, 40), "\n")},
        {"folded at 40, the blanks at the cuts lost", Join(EachLine(Fold(lines, 40), [](const std::string& l) {
                                                          std::string t = l;
                                                          while (!t.empty() && t.back() == ' ') t.pop_back();
                                                          return t;
                                                      }), "\r\n")},
        {"end line glued to the data", Join(with(header, dataGlued, {}), "\n")},
        {"end line cut in two", Join(with(header, dataEndCut, {"PIECE >"}), "\n")},
        {"end line broken at every blank", Join(with(header, data, Reflow({end}, 1)), "\n")},
        {"the whole piece on one line", oneLine + "\n"},
        {"quoted and reflowed", Join(EachLine(Reflow(lines, 70), [](const std::string& l) { return "> " + l; }), "\n")},
    };
    for (const auto& c : cases) {
        const std::vector<std::string> found = Found(c.text);
        ASSERT_EQ(found.size(), 1u) << c.name;
        EXPECT_EQ(found[0], piece) << c.name;
    }
        // A piece longer than the finder's line limit pasted onto one line, alone, after other text on
    // that line, with other text after it, and two of them; and a one-line piece in HTML source.
    WriteFile(dir / "big.txt", RandomBytes(20000, 3));
    ASSERT_EQ(RunProgram(PARCELON_EXE, {"big.txt"}, dir.path()).status, 0);
    const std::string big = ReadFile(dir / "big.001"), bigSecond = ReadFile(dir / "big.002");
    const auto onOneLine = [](const std::string& text) { return Replaced(text, "\r\n", " "); };
    const std::string bigHtml = Replaced(Replaced(Replaced(big, "<", "&lt;"), ">", "&gt;"), "\r\n", "<br>");
    const struct {
        const char* name;
        std::string text;
        std::vector<std::string> pieces;
    } longLines[] = {
        {"a long piece on one line", onOneLine(big) + "\n", {big}},
        {"after a long text on its line", std::string(7000, 'w') + " here it is: " + onOneLine(big), {big}},
        {"its header across the line limit", std::string(PieceFinder::LINE_LIMIT - 100, 'w') + " " + onOneLine(big), {big}},
        {"two long pieces on one line", onOneLine(big) + onOneLine(bigSecond) + "\n", {big, bigSecond}},
        {"after a start line of its own", lines[0] + "\n" + onOneLine(big.substr(big.find("FILENAME"))), {big}},
        {"an HTML line", "<html><body><div>Here:</div><div>" + bigHtml + "</div></body></html>\n", {big}},
        {"an HTML-only mail of one line", "From: a@example.org\nSubject: piece\nMIME-Version: 1.0\nContent-Type: text/html; charset=utf-8\n"
                                          "Content-Transfer-Encoding: 8bit\n\n<html><body><div>" + bigHtml + "</div></body></html>\n", {big}},
        {"an HTML line of paragraphs", "<p>" + Replaced(Replaced(Replaced(big, "<", "&lt;"), ">", "&gt;"), "\r\n", "</p><p>") + "</p>", {big}},
    };
    for (const auto& c : longLines) {
        const std::vector<std::string> found = Found(c.text);
        EXPECT_EQ(found.size(), c.pieces.size()) << c.name;
        EXPECT_TRUE(found == c.pieces) << c.name;  // the pieces are too long to be worth printing
    }
    // Text between two pieces on one line puts the second start line anywhere among the cuts.
    for (std::size_t between = 1; between < PieceFinder::LINE_LIMIT; between += 499) {
        const std::vector<std::string> found = Found(onOneLine(big) + std::string(between, 'w') + " " + onOneLine(bigSecond));
        EXPECT_TRUE(found == (std::vector<std::string>{big, bigSecond})) << between;
    }
// Two pieces reflowed into one paragraph are two pieces.
    const std::vector<std::string> both = Found(Join(Reflow(lines, 75), "\n") + Join(Reflow(Lines(second), 75), "\n"));
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[1], second);
}

// A reflow of 77 columns or more joins a last line of 4 to the full line before it; a line of its
// width that no blank joined is damage, and stays one line.
TEST_F(PieceFinderTest, ALastLineJoinedToTheFullLineBeforeItIsALineAgain) {
    WriteFile(dir / "s.bin", RandomBytes(156, 5));
    ASSERT_EQ(RunProgram(PARCELON_EXE, {"s.bin"}, dir.path()).status, 0);
    const std::string small = ReadFile(dir / "s.001");
    const std::vector<std::string> smallLines = Lines(small);
    ASSERT_EQ(smallLines[smallLines.size() - 2].size(), 4u);
    for (const std::size_t width : {77u, 80u, 100u}) {
        for (const std::string& text : {Join(Reflow(smallLines, width), "\n"), Join(Reflow(lines, width), "\n"),
                                        "> " + Replaced(Join(Reflow(smallLines, width), "\n"), "\n", "\n> ")}) {
            const std::vector<std::string> found = Found(text);
            ASSERT_EQ(found.size(), 1u) << width;
            EXPECT_EQ(found[0], text.find("s.bin") != std::string::npos ? small : piece) << width << "\n" << text;
        }
    }
    std::vector<std::string> glued = smallLines;
    glued[glued.size() - 3] += glued[glued.size() - 2];
    glued.erase(glued.end() - 2);
    const std::vector<std::string> found = Found("Here:\n" + Join(glued, "\n"));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], Join(glued, "\r\n"));
}

// A printout read back: a form feed before each page, page headers and footers between data lines.
TEST_F(PieceFinderTest, PagesOfAPrintoutAreOnePiece) {
    // A page of 11 lines, the first page break before line `first` of the piece.
    const auto paged = [&](const std::vector<std::string>& pieceLines, const std::function<std::string(int)>& pageBreak,
                           std::size_t first = 11) {
        std::string text;
        for (std::size_t i = 0; i < pieceLines.size(); ++i) {
            if (i >= first && (i - first) % 11 == 0) text += pageBreak(static_cast<int>((i - first) / 11 + 2));
            text += pieceLines[i] + "\n";
        }
        return text;
    };
    const struct {
        const char* name;
        std::function<std::string(int)> pageBreak;
    } cases[] = {
        {"form feeds", [](int) { return std::string("\f"); }},
        {"form feeds on lines of their own", [](int) { return std::string("\f\n"); }},
        {"page numbers", [](int page) { return "\n" + std::to_string(page - 1) + "\n\f"; }},
        {"headers with the date and page", [](int page) { return "\fSat Jan 02 10:44:42 2027      n.001      Page " + std::to_string(page) + "\n\n"; }},
        {"footers with a date", [](int page) { return "2027-01-02   " + std::to_string(page - 1) + "/3\n\f"; }},
    };
    // The first page break after the start line, after FILENAME and PIECENO (inside the header),
    // after the header, and in the body.
    for (const auto& c : cases)
        for (const std::size_t first : {1u, 2u, 3u, 4u, 11u}) {
            const std::vector<std::string> found = Found(paged(lines, c.pageBreak, first));
            ASSERT_EQ(found.size(), 1u) << c.name << ", before line " << first;
            EXPECT_EQ(found[0], piece) << c.name << ", before line " << first;
        }
    // A data line damaged on a page keeps its place among the page texts.
    std::vector<std::string> damaged = lines;
    damaged[15][3] = '*';
    damaged[17].erase(5, 2);
    const std::vector<std::string> found = Found(paged(damaged, [](int page) { return "\fPage " + std::to_string(page) + "\n"; }));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], Join(damaged, "\r\n"));
}

// A short last line of signs alone, as a person types over a data line that was lost, is that
// line, damaged, and keeps its place before the end line, also where page text is passed over;
// page text with words or blanks there is passed over still.
TEST_F(PieceFinderTest, ALastLineOfSignsIsTheLostLineAndNotPageText) {
    const struct {
        std::string last;  // in the place of the last data line
        bool kept;
    } cases[] = {{"****", true}, {"*", true}, {std::string(40, '#'), true}, {"?-?-?", true}, {"Page 2", false}, {"- 2 -", false}};
    for (const auto& c : cases) {
        std::vector<std::string> typed = lines;
        typed[typed.size() - 2] = c.last;
        // A page break with a header on it between data lines: page text is passed over in this body.
        std::string text = "Dear me,\nthe piece:\n\n";
        for (std::size_t i = 0; i < typed.size(); ++i) text += (i == 12 ? std::string("\fPage 2\n") : std::string()) + typed[i] + "\n";
        const std::vector<std::string> found = Found(text + "bye\n");
        ASSERT_EQ(found.size(), 1u) << c.last;
        std::vector<std::string> expected = typed;
        if (!c.kept) expected.erase(expected.end() - 2);
        EXPECT_EQ(found[0], Join(expected, "\r\n")) << c.last;
    }
}

// ASCII text as UTF-16, with or without a byte-order mark.
std::string Utf16(const std::string& text, bool little, bool mark) {
    std::string out = mark ? (little ? "\xFF\xFE" : "\xFE\xFF") : "";
    for (const char c : text) out += little ? std::string{c, '\0'} : std::string{'\0', c};
    return out;
}

// Text in UTF-16, and the Unicode look-alikes of a piece's own characters.
TEST_F(PieceFinderTest, UnicodeFormsOfAPieceAreReadAsItsAsciiText) {
    std::vector<std::string> zeroWidth = lines;
    for (std::size_t i = 4; i + 1 < zeroWidth.size(); i += 3) zeroWidth[i].insert(20, "\xE2\x80\x8B");
    zeroWidth[6].insert(0, "\xE2\x81\xA0");
    const std::string start = lines[0];
    const std::string dashed = start.substr(0, start.find('-'));
    const std::string afterDash = start.substr(start.find('-') + 1);
    const auto startWith = [&](const std::string& dash) {
        std::vector<std::string> changed = lines;
        changed[0] = dashed + dash + afterDash;
        return Join(changed, "\r\n");
    };
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"UTF-16LE with a byte-order mark", Utf16(piece, true, true)},
        {"UTF-16BE with a byte-order mark", Utf16(piece, false, true)},
        {"UTF-16LE", Utf16("Here:\r\n" + piece, true, false)},
        {"UTF-16BE", Utf16(piece, false, false)},
        {"UTF-16LE reflowed", Utf16(Join(Reflow(lines, 75), "\r\n"), true, true)},
        {"no-break spaces", Replaced(piece, " ", "\xC2\xA0")},
        {"narrow and ideographic spaces", Replaced(Replaced(piece, ": ", ":\xE2\x80\xAF"), " N", "\xE3\x80\x80N")},
        {"hyphen", startWith("\xE2\x80\x90")},
        {"en dash", startWith("\xE2\x80\x93")},
        {"em dash", startWith("\xE2\x80\x94")},
        {"minus sign", startWith("\xE2\x88\x92")},
        {"zero-width characters in data lines", Join(zeroWidth, "\n")},
        {"no-break spaces, reflowed", Replaced(Join(Reflow(lines, 75), "\n"), " ", "\xC2\xA0")},
    };
    for (const auto& c : cases) {
        const std::vector<std::string> found = Found(c.text);
        ASSERT_EQ(found.size(), 1u) << c.name;
        EXPECT_EQ(found[0], piece) << c.name;
    }
}

// Any prefix that stands before the start line and every line of the piece is taken off them.
TEST_F(PieceFinderTest, APrefixBeforeEveryLineIsTakenOff) {
    for (const std::string prefix : {"# ", "// ", "; ", "-- ", "* ", "% ", "| ", "> # ", "# > ", "#", "  ;; ", "REM "}) {
        const std::vector<std::string> prefixed = EachLine(lines, [&](const std::string& l) { return prefix + l; });
        std::vector<std::string> withBlankLine = prefixed;
        withBlankLine.insert(withBlankLine.begin() + 8, prefix);
        for (const std::string& text : {Join(prefixed, "\n"), "code();\n" + Join(withBlankLine, "\r\n") + "more();\n",
                                        Join(EachLine(Reflow(lines, 70), [&](const std::string& l) { return prefix + l; }), "\n")}) {
            const std::vector<std::string> found = Found(text);
            ASSERT_EQ(found.size(), 1u) << prefix;
            EXPECT_EQ(found[0], piece) << prefix;
        }
    }
}

// A piece in a JSON string or in HTML source is read as the text they stand for.
TEST_F(PieceFinderTest, EscapedPiecesAreReadAsTheTextTheyStandFor) {
    const std::string json = Replaced(Replaced(piece, "/", "\\/"), "\r\n", "\\r\\n");
    const std::string html = Replaced(Replaced(Replaced(piece, "<", "&lt;"), ">", "&gt;"), "\r\n", "<br>\n");
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"a JSON string", "{\"id\": 7, \"text\": \"" + json + "\"}\n"},
        {"a JSON string with \\n and \\u escapes",
         "[\"" + Replaced(Replaced(Replaced(piece, "\r\n", "\\n"), "<", "\\u003c"), ">", "\\u003E") + "\"]"},
        {"JSON of a mail quoting it", "{\"body\":\"" + Replaced(Replaced(piece, "\r\n", "\\n> "), "<", "\\u003c") + "\"}"},
        {"HTML source", "<html><body>\n<p>Here:</p>\n" + html + "</body></html>\n"},
        {"HTML on one line", "<div>" + Replaced(html, "\n", "") + "</div>"},
        {"HTML with numeric references and no-break spaces",
         Replaced(Replaced(Replaced(html, "&lt;", "&#60;"), "&gt;", "&#x3E;"), " ", "&nbsp;")},
        {"HTML in paragraphs", "<p>" + Replaced(Replaced(Replaced(piece, "<", "&lt;"), ">", "&gt;"), "\r\n", "</p>\n<p>") + "</p>"},
        {"HTML escaped twice", Replaced(Replaced(piece, "<", "&amp;lt;"), ">", "&amp;gt;")},
        {"an HTML-only mail", "From: a@example.org\nSubject: piece\nMIME-Version: 1.0\nContent-Type: text/html; charset=utf-8\n"
                              "Content-Transfer-Encoding: 8bit\n\n<html><body><p>Here it is:</p><p>" + Replaced(html, "\n", "") +
                              "</p></body></html>\n"},
    };
    for (const auto& c : cases) {
        const std::vector<std::string> found = Found(c.text);
        ASSERT_EQ(found.size(), 1u) << c.name;
        EXPECT_EQ(found[0], piece) << c.name;
    }
    // A JSON string longer than the finder's line limit is decoded as it comes.
    WriteFile(dir / "big.txt", std::string(30000, 'z'));
    ASSERT_EQ(RunProgram(PARCELON_EXE, {"big.txt"}, dir.path()).status, 0);
    const std::string bigPiece = ReadFile(dir / "big.001");
    const std::vector<std::string> found = Found("{\"text\":\"" + Replaced(bigPiece, "\r\n", "\\r\\n") + "\"}\n");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], bigPiece);
}

// A name outside ASCII keeps its characters, dashes among them.
TEST_F(PieceFinderTest, ANameOutsideAsciiKeepsItsCharacters) {
    const std::string name = "Pr\xC3\xBC" "fung \xE2\x80\x93 Mai.txt";
    WriteFile(dir / name, "exam");
    ASSERT_EQ(RunProgram(PARCELON_EXE, {name}, dir.path()).status, 0);
    const std::string named = ReadFile(dir / "Pr\xC3\xBC" "fung \xE2\x80\x93 Mai.001");
    for (const std::string& text : {"> " + Replaced(named, "\r\n", "\r\n> "), Join(Reflow(Lines(named), 60), "\n")}) {
        const std::vector<std::string> found = Found(text);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0], named);
    }
}

std::string Base64Of(const std::string& bytes) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const auto at = [&](std::size_t k) { return k < bytes.size() ? static_cast<unsigned char>(bytes[k]) : 0u; };
        const unsigned n = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
        out += alphabet[n >> 18 & 63];
        out += alphabet[n >> 12 & 63];
        out += i + 1 < bytes.size() ? alphabet[n >> 6 & 63] : '=';
        out += i + 2 < bytes.size() ? alphabet[n & 63] : '=';
        if (out.size() % 77 == 76) out += '\n';
    }
    return out + "\n";
}

// A mail part in the charset its mail program chose comes back as UTF-8: the file's name with it.
TEST_F(PieceFinderTest, AMailPartInItsDeclaredCharsetComesBackAsUtf8) {
    const std::string name = "Pr\xC3\xBC" "fung.txt";
    WriteFile(dir / name, "exam");
    ASSERT_EQ(RunProgram(PARCELON_EXE, {name}, dir.path()).status, 0);
    const std::string named = ReadFile(dir / "Pr\xC3\xBC" "fung.001");
    const std::string latin1 = Replaced(named, "\xC3\xBC", "\xFC");
    const auto mail = [](const std::string& charset, const std::string& encoding, const std::string& body) {
        return "From: a@example.org\nSubject: piece\nMIME-Version: 1.0\nContent-Type: text/plain; charset=\"" + charset +
               "\"\nContent-Transfer-Encoding: " + encoding + "\n\n" + body;
    };
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"ISO-8859-1, quoted-printable", mail("iso-8859-1", "quoted-printable", Replaced(Replaced(latin1, "=", "=3D"), "\xFC", "=FC"))},
        {"ISO-8859-1, 8bit", mail("ISO-8859-1", "8bit", latin1)},
        {"windows-1252, base64", mail("windows-1252", "base64", Base64Of(latin1))},
        {"UTF-16, base64", mail("utf-16", "base64", Base64Of("\xFF\xFE" + [&] {
                                    std::string wide;
                                    for (const char c : latin1) wide += std::string{c, '\0'};
                                    return wide;
                                }()))},
        {"UTF-8", mail("utf-8", "8bit", named)},
    };
    for (const auto& c : cases) {
        const std::vector<std::string> found = Found(c.text);
        ASSERT_EQ(found.size(), 1u) << c.name;
        EXPECT_EQ(found[0], named) << c.name;
    }
}

// A name with blanks ends at PIECENO: in a reflowed header; blanks in a row are kept where no line
// break fell among them.
TEST_F(PieceFinderTest, ANameWithBlanksEndsAtThePieceNumber) {
    WriteFile(dir / "my notes.txt", "some notes");
    ASSERT_EQ(RunProgram(PARCELON_EXE, {"my notes.txt"}, dir.path()).status, 0);
    const std::string named = ReadFile(dir / "my notes.001");
    const std::vector<std::string> namedLines = Lines(named);
    for (const std::size_t width : {30u, 60u, 75u}) {
        const std::vector<std::string> found = Found(Join(Reflow(namedLines, width), "\n"));
        ASSERT_EQ(found.size(), 1u) << width;
        EXPECT_EQ(found[0], named) << width;
    }
}

// A copy of a piece, however text handling changed it, is the piece again and kept once; a piece
// that differs in one byte is another.
TEST_F(PieceFinderTest, CopiesOfAPieceAreKeptOnce) {
    std::string changed = piece;
    changed[changed.find("PIECECRC: ") + 10] ^= 1;
    const std::string text = piece + "Forwarded:\n" + Join(EachLine(lines, [](const std::string& l) { return "> " + l; }), "\n") +
                             piece + changed + second + piece;
    const std::vector<std::string> found = Found(text);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0], piece);
    EXPECT_EQ(found[1], changed);
    EXPECT_EQ(found[2], second);
    WriteFile(dir / "copies", piece + piece);
    const LocatedFile copies = FindPieces(SharedFile::OpenForReading(dir.File("copies")));
    EXPECT_EQ(copies.pieces.size(), 1u);
    EXPECT_TRUE(copies.textOutsidePieces) << "a file of copies holds more than its piece: it is never rewritten";
    EXPECT_FALSE(copies.piecesLeftOut);
}

// Past the most pieces a text may hold the search stops: neither the next piece nor any after it is kept.
TEST_F(PieceFinderTest, NoMoreThanTheMostPiecesOfATextAreKept) {
    std::string text;
    for (std::size_t i = 0; i < KeptPieces::MOST; ++i) text += lines[0] + "\nFILENAME: f\nPIECENO: 1\n" + std::to_string(i) + "\n";
    WriteFile(dir / "most", text);
    const LocatedFile most = FindPieces(SharedFile::OpenForReading(dir.File("most")));
    EXPECT_EQ(most.pieces.size(), KeptPieces::MOST);
    EXPECT_FALSE(most.piecesLeftOut);
    WriteFile(dir / "more", text + "< START OF PARCELON PIECE - FORMAT VERSION 1.0 >\nFILENAME: g\nPIECENO: 1\nx\n" + second);
    const LocatedFile more = FindPieces(SharedFile::OpenForReading(dir.File("more")));
    EXPECT_EQ(more.pieces.size(), KeptPieces::MOST);
    EXPECT_TRUE(more.piecesLeftOut);
    EXPECT_TRUE(more.textOutsidePieces);
}

// A start line alone is not enough, whether it is quoted in prose or followed by only one more
// header line.
TEST_F(PieceFinderTest, TextWithoutAWholeHeaderHoldsNoPiece) {
    const std::string startLine = lines[0];
    for (const std::string& text : {std::string("Nothing here.\n"), std::string(),
                                    "The pieces start with\n\n  " + startLine + "\n\nand then come the header lines.\n",
                                    startLine + "\n" + lines[1] + "\n"})
        EXPECT_TRUE(Found(text).empty()) << text;
}

// Checksum fields that a cut-off run left blank keep their 8 spaces through the handling that
// collapses and trims blanks, a reflow among it, so that the checks can call the piece incomplete.
TEST_F(PieceFinderTest, BlankChecksumFieldsKeepTheirSpaces) {
    const std::string fileCrc = lines[3].substr(9, 8);
    const std::string blank(8, ' ');
    for (const std::string& sums : {"FILECRC: " + fileCrc + " PIECECRC: " + blank, "FILECRC: " + blank + " PIECECRC: " + blank}) {
        std::vector<std::string> unfinished = lines;
        unfinished[3] = sums;
        const std::string written = Join(unfinished, "\r\n");
        std::string oneLine;
        for (const std::string& line : unfinished) oneLine += line + " ";
        for (const std::string& handled : {written, Join(EachLine(unfinished, [](const std::string& l) { return "> " + l; }), "\n"),
                                           Join(EachLine(unfinished, [](std::string l) {
                                                    while (!l.empty() && l.back() == ' ') l.pop_back();
                                                    return l;
                                                }), "\n"),
                                           Join(Reflow(unfinished, 75), "\n"), oneLine}) {
            const std::vector<std::string> found = Found(handled);
            ASSERT_EQ(found.size(), 1u) << sums;
            EXPECT_EQ(found[0], written) << sums;
        }
    }
}

// One line is a character short and another holds a character outside Base64, with a whole line
// between them. Both must come out unrepaired, and the short one must not be filled up from the
// line below, which would shift every later row.
TEST_F(PieceFinderTest, DamagedLinesKeepTheirPlaceInABodyOfFullLines) {
    // A line that lost a character stays a line of its own, so that it stands for exactly its rows.
    std::vector<std::string> damaged = lines;
    damaged[6].erase(10, 1);
    damaged[8][3] = '*';
    const std::vector<std::string> found = Found(Join(EachLine(damaged, [](const std::string& l) { return "> " + l; }), "\n"));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], Join(damaged, "\r\n"));
}

}  // namespace
}  // namespace parcelon::test
