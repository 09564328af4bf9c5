// SPDX-License-Identifier: MIT
// PieceBodyScanner: the events it tells for bodies that keep or break the rules, taken in bulk and
// line by line, and the lines and data it hands over in bulk.
#include "parcelon/piece/PieceBodyScanner.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "parcelon/codec/Base64Decoder.h"
#include "parcelon/piece/PieceFormat.h"
#include "support/ProgramRun.h"

namespace parcelon {
namespace {

// Writes piece bodies to scratch files, runs the scanner over them and compares the events it
// tells with a string of short tokens. Scan drives Next and turns each event into a word through
// Token. OneByOne derives the line by line expectation from the bulk one, so each case is written
// once and checked twice. The last test leaves tokens aside and compares the bytes put into the
// caller's room, as text and as decoded data, with references built from the same random lines.
const std::string FULL(BASE64_LINE_LENGTH, 'Q');
const std::string END(PIECE_END_LINE);

// The line end follows the last line too, so a case that needs a body cut inside a line appends
// the loose characters to the result itself.
std::string Body(const std::vector<std::string>& lines, const std::string& lineEnd = "\r\n") {
    std::string text;
    for (const std::string& line : lines) text += line + lineEnd;
    return text;
}

std::string Token(const BodyEvent& event) {
    switch (event.kind) {
        case BodyEventKind::FullLines: return "full*" + std::to_string(event.lines);
        case BodyEventKind::Line: return "line";
        case BodyEventKind::BadLine:
            switch (event.fault) {
                case LineFault::TooLong: return "bad:too-long";
                case LineFault::NotBase64: return "bad:not-base64";
                case LineFault::AfterShortLine: return "bad:after-short";
                // A bad line without a fault gets a token that no case expects, so it shows up as
                // a mismatch.
                case LineFault::None: return "bad:none";
            }
            // Reached only when the fault is none of the four above. Without it such an event
            // would fall through and be told as "end".
            break;
        case BodyEventKind::End: return "end";
        case BodyEventKind::MissingEnd: return "missing-end";
        case BodyEventKind::ReadError: return "read-error";
        case BodyEventKind::TextAfterEnd: return "after-end";
        case BodyEventKind::Finished: return "finished";
    }
    return "?";
}

// Every event up to the first that tells the body is over, and the one after it.
// Appends a token to a list of tokens separated by spaces. Built by appends: GCC 12 warns wrongly
// (-Wrestrict) about "" + std::string in a Release build.
void AppendToken(std::string& tokens, const std::string& token) {
    // The blank goes in front of every token but the first, so the string neither starts nor ends
    // with one and compares equal to the literals in the cases.
    if (!tokens.empty()) tokens += ' ';
    tokens += token;
}

// Without bulk the scanner is offered room for zero lines, so full lines have to come one at a
// time as Line events.
std::string Scan(const std::string& file, bool bulk) {
    LineReader reader(file);
    PieceBodyScanner scanner(reader);
    // Sized for 1000 lines in decoded form, which must match both the count and the Form::Data
    // passed to Next.
    std::vector<byte> room(1000 * FULL_LINE_DATA);
    std::string tokens;
    // The bound ends the test if the scanner never tells that it is done. The longest case here
    // needs six calls.
    for (int calls = 0; calls < 100; ++calls) {
        const BodyEvent event = scanner.Next({room.data(), bulk ? 1000 : std::size_t{0}, FullLineRoom::Form::Data});
        AppendToken(tokens, Token(event));
        // Text after the end closes the scan by itself; no Finished is awaited behind it.
        if (event.kind == BodyEventKind::Finished || event.kind == BodyEventKind::TextAfterEnd) break;
    }
    return tokens;
}

// The tokens of a scan line by line: every full line handed over alone.
std::string OneByOne(const std::string& tokens) {
    // For example "full*2 line end finished" becomes "line line line end finished": the count is
    // spelled out and the other tokens are copied.
    std::string out;
    for (std::size_t at = 0; at < tokens.size();) {
        std::size_t space = tokens.find(' ', at);
        // The last token has no blank behind it. Taking the size instead lets the step to space +
        // 1 pass the end and stop the loop.
        if (space == std::string::npos) space = tokens.size();
        const std::string token = tokens.substr(at, space - at);
        if (token.starts_with("full*"))
            for (int i = std::stoi(token.substr(5)); i > 0; --i) AppendToken(out, "line");
        else
            AppendToken(out, token);
        at = space + 1;
    }
    return out;
}

// The cases also fix where a fault is told. A short line is a plain Line when met, and the line
// after it takes the blame, once: after FULL, "QUJD", FULL, FULL the third line is bad and the
// fourth counts as full again.
TEST(PieceBodyScanner, TellsEveryBodyAsItsEvents) {
    // As long as a full line but holding less data, so it may only close a body and is told as a
    // Line instead of being counted with the full ones.
    const std::string padded = std::string(BASE64_LINE_LENGTH - 2, 'Q') + "==";
    const struct {
        const char* name;
        std::string text;
        std::string events;
    } cases[] = {
        {"canonical body", Body({FULL, FULL, FULL, "QUJD", END}), "full*3 line end finished"},
        {"LF line ends", Body({FULL, FULL, "QUI=", END}, "\n"), "full*2 line end finished"},
        {"one short line", Body({"QUI=", END}), "line end finished"},
        {"full last line", Body({FULL, FULL, END}), "full*2 end finished"},
        {"padded full-length last line", Body({FULL, padded, END}), "full*1 line end finished"},
        {"short line in the middle", Body({FULL, "QUJD", FULL, FULL, END}), "full*1 line bad:after-short full*1 end finished"},
        {"padded line in the middle", Body({padded, FULL, END}), "line bad:after-short end finished"},
        {"two short lines", Body({"QUJD", "QUJD", END}), "line bad:after-short end finished"},
        {"bad character", Body({FULL, FULL.substr(1) + "*", FULL, END}), "full*1 bad:not-base64 full*1 end finished"},
        {"not whole groups", Body({FULL, "QUJ", END}), "full*1 bad:not-base64 end finished"},
        {"empty line", Body({FULL, "", END}), "full*1 bad:not-base64 end finished"},
        {"line longer than a full one", Body({FULL + "QUJD", END}), "bad:not-base64 end finished"},
        {"line too long for the reader", Body({FULL, std::string(5000, 'Q'), END}), "full*1 bad:too-long end finished"},
        {"missing end", Body({FULL, FULL}), "full*2 missing-end finished"},
        {"missing end after a short line", Body({FULL, "QUJD"}), "full*1 line missing-end finished"},
        {"cut inside the last line", Body({FULL}) + "QUJ", "full*1 bad:not-base64 missing-end finished"},
        {"text after the end", Body({FULL, "QUJD", END, "more"}), "full*1 line end after-end"},
        {"empty body", Body({END}), "end finished"},
    };
    test::ScratchDir dir;
    for (const auto& c : cases) {
        const std::string file = dir.Write("body", c.text);
        EXPECT_EQ(Scan(file, true), c.events) << c.name;
        EXPECT_EQ(Scan(file, false), OneByOne(c.events)) << c.name << ", line by line";
    }
}

// Random full lines across several reader buffers, taken in bulk into small rooms.
TEST(PieceBodyScanner, HandsOverFullLinesInBulkAsTextOrAsTheirData) {
    std::mt19937 rng(7);
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Enough lines for about three reader buffers, so the bulk path has to carry on across buffer
    // ends.
    std::vector<std::string> lines(3 * LineReader::READ_SIZE / FULL_LINE_WITH_CRLF);
    std::string text, data;
    Base64Decoder reference;
    for (std::string& line : lines) {
        line.resize(BASE64_LINE_LENGTH);
        for (char& c : line) c = alphabet[rng() % alphabet.size()];
        // The text form ends each line with LF alone, although the file written below has CR LF.
        text += line + '\n';
        reference.PutBytes(reinterpret_cast<const byte*>(line.data()), static_cast<word16>(line.size()));
    }
    reference.Finish();
    for (byte b; reference.TakeBytes(&b, 1) != 0;) data += static_cast<char>(b);
    // Added after both references are built, so neither contains it, while lines.size() counts it
    // for the line number check at the end.
    lines.push_back(END);
    test::ScratchDir dir;
    const std::string file = dir.Write("body", Body(lines));

    for (const auto form : {FullLineRoom::Form::Text, FullLineRoom::Form::Data}) {
        const std::size_t lineOut = form == FullLineRoom::Form::Text ? FULL_LINE_WITH_LF : FULL_LINE_DATA;
        LineReader reader(file);
        PieceBodyScanner scanner(reader);
        std::vector<byte> room(7 * lineOut);
        std::string out;
        BodyEvent event;
        // Stops at the first event that is not a run of full lines. Since each data line here is
        // full, anything but End at that point is a failure.
        while ((event = scanner.Next({room.data(), 7, form})).kind == BodyEventKind::FullLines) {
            ASSERT_LE(event.lines, 7u);
            out.append(reinterpret_cast<const char*>(room.data()), event.lines * lineOut);
        }
        EXPECT_EQ(event.kind, BodyEventKind::End);
        EXPECT_EQ(out, form == FullLineRoom::Form::Text ? text : data);
        // Lines taken in bulk must be counted one by one, the end line included.
        EXPECT_EQ(reader.LineNumber(), lines.size());
    }
}

}  // namespace
}  // namespace parcelon
