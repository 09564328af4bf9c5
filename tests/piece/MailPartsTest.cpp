// SPDX-License-Identifier: MIT
// MailReader and LooksLikeMail: pieces carried by mails written with Python's mail library, the
// transfer decodings, nesting, chunked input and hostile input.
#include "parcelon/piece/MailParts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace parcelon {
namespace {

using namespace std::string_literals;

// Records every part as one string and checks that parts are begun and ended in turn.
class RecordingPartSink final : public MailPartSink {
public:
    // The entry is added here and not with the first bytes, so a part without content still
    // counts, as an empty string.
    void PartBegin() override {
        EXPECT_FALSE(open) << "a part began inside another";
        open = true;
        parts.emplace_back();
    }
    // A part may arrive in any number of calls; its bytes are joined in the order they come.
    void PartBytes(std::string_view bytes) override {
        EXPECT_TRUE(open) << "bytes outside a part";
        // Without this return, bytes before the first part would call back() on an empty vector.
        if (!open) return;
        parts.back().append(bytes);
        largestChunk = std::max(largestChunk, bytes.size());
    }
    void PartEnd() override {
        EXPECT_TRUE(open) << "a part ended that had not begun";
        open = false;
    }

    // One entry for each part begun, in that order; nested parts stand in the same flat list.
    std::vector<std::string> parts;
    // The size of the largest single PartBytes call, by which the hostile input test sees how much
    // the reader held at once.
    std::size_t largestChunk = 0;
    bool open = false;
};

// Runs a fresh reader over the mail in pieces of chunkSize bytes and returns the decoded parts.
// The default gives the whole mail in one Put.
std::vector<std::string> Parts(std::string_view mail, std::size_t chunkSize = std::string_view::npos) {
    RecordingPartSink sink;
    MailReader reader(sink);
    // The lower limit of 1 keeps the step from being zero for an empty mail, which makes no Put at
    // all and goes straight to End.
    chunkSize = std::min(chunkSize, std::max<std::size_t>(mail.size(), 1));
    for (std::size_t at = 0; at < mail.size(); at += chunkSize) reader.Put(mail.substr(at, chunkSize));
    // End closes a part that the input left open, which the check below relies on.
    reader.End();
    EXPECT_FALSE(sink.open);
    return sink.parts;
}

// Reads in binary mode so that CR LF stays two bytes on every platform. A missing file fails the
// test by name, and the caller goes on with an empty string.
std::string ReadFixture(const std::string& name) {
    std::ifstream file(std::string(PARCELON_TEST_FIXTURES) + "/" + name, std::ios::binary);
    EXPECT_TRUE(file) << name;
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

// Made for one-digit numbers: 3 gives notes.003, but 10 would give notes.0010.
std::string PieceFile(int number) {
    std::string name = "notes.00" + std::to_string(number);
    return ReadFixture(name);
}

// Drops the LF and one CR before it, so CR LF and LF texts compare equal. A final LF adds no empty
// line.
std::vector<std::string> LinesWithoutEnds(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        std::size_t lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.emplace_back(line);
        text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
    }
    return lines;
}

// Whether all lines of the piece appear in the part, in a row, whatever the line ends.
bool HoldsPiece(const std::string& part, int pieceNumber) {
    const auto partLines = LinesWithoutEnds(part);
    const auto pieceLines = LinesWithoutEnds(PieceFile(pieceNumber));
    // An empty sequence is found in any part that has lines, so without this test an unreadable
    // piece file would count as held.
    return !pieceLines.empty() &&
           std::search(partLines.begin(), partLines.end(), pieceLines.begin(), pieceLines.end()) != partLines.end();
}

// Other tests compare decoded parts with these files byte by byte. The CR LF in the first line is
// checked so that a copy with changed line ends shows up here.
TEST(MailFixtures, PiecesAreCommittedAsParcelonWroteThem) {
    for (int number = 1; number <= 4; ++number) {
        const std::string piece = PieceFile(number);
        EXPECT_EQ(piece.rfind("< START OF PARCELON PIECE - FORMAT VERSION 1.0 >\r\n", 0), 0u) << number;
        EXPECT_NE(piece.find("PIECENO: " + std::to_string(number) + " NEEDED: 2 TOTAL: 4"), std::string::npos);
    }
}

TEST(MailReader, FindsEachPieceInTheMailsWrittenByAMailLibrary) {
    const struct {
        const char* fixture;
        std::size_t partCount;
        std::vector<std::pair<std::size_t, int>> pieceInPart;  // part index, piece number
    } cases[] = {
        {"piece_as_qp_body.eml", 1, {{0, 2}}},
        {"piece_as_base64_attachment.eml", 2, {{1, 1}}},
        {"pieces.mbox", 6, {{0, 1}, {2, 2}, {4, 3}, {5, 4}}},
    };
    for (const auto& c : cases) {
        const auto parts = Parts(ReadFixture(c.fixture));
        // An assertion, because the part indexes below are valid only for this count. In the mbox,
        // parts 1 and 3 are covering notes, so its four pieces lie in parts 0, 2, 4 and 5.
        ASSERT_EQ(parts.size(), c.partCount) << c.fixture;
        for (auto [part, piece] : c.pieceInPart)
            EXPECT_TRUE(HoldsPiece(parts[part], piece)) << c.fixture << " part " << part << " piece " << piece;
        for (std::size_t part = 0; part < parts.size(); ++part)
            EXPECT_EQ(parts[part].find("=\n"), std::string::npos) << c.fixture << ": soft break left in part " << part;
    }
}

// HoldsPiece ignores line ends; here the bytes must match exactly, including which line ends
// belong to a part and which to the boundary or separator after it.
TEST(MailReader, DecodesPartsToTheirExactBytes) {
    const auto attached = Parts(ReadFixture("piece_as_base64_attachment.eml"));
    ASSERT_EQ(attached.size(), 2u);
    EXPECT_EQ(attached[0], "Here is piece 1 of notes.txt.\r\n");  // the CRLF before the boundary is not its
    EXPECT_EQ(attached[1], PieceFile(1));                          // base64 keeps the piece's CRLF

    const auto box = Parts(ReadFixture("pieces.mbox"));
    ASSERT_EQ(box.size(), 6u);
    // A body line that starts with "From " is stored with a ">" before it in an mbox, and the
    // reader must take that off.
    EXPECT_EQ(box[0].rfind("From the sender: piece 1 follows.\n\n< START OF", 0), 0u) << "mbox quoting not undone";
    const std::string pieceEnd = "\n< END OF PARCELON PIECE >\n";  // the separator's blank line is not the mail's
    EXPECT_EQ(box[0].substr(box[0].size() - pieceEnd.size()), pieceEnd);
    EXPECT_EQ(box[1], "Piece 2 is attached.\n");
    EXPECT_EQ(box[2], PieceFile(2));
    EXPECT_EQ(box[3], "Piece 3 is attached as text.\n");
}

// Chunks of one byte put a cut at every position, so line ends, boundary lines, escapes and base64
// groups are all split between two calls of Put.
TEST(MailReader, GivesTheSamePartsHoweverTheInputIsCut) {
    for (const char* fixture : {"piece_as_qp_body.eml", "piece_as_base64_attachment.eml", "pieces.mbox"}) {
        const std::string mail = ReadFixture(fixture);
        const auto whole = Parts(mail);
        for (std::size_t chunk : {1, 2, 3, 7, 64})
            EXPECT_EQ(Parts(mail, chunk), whole) << fixture << " in chunks of " << chunk;
    }
}

TEST(LooksLikeMail, TellsMailsFromPiecesAndDocuments) {
    // 3040 bytes with no blank line to end the header. It still counts as a mail, while the short
    // "Subject: notes" text below, also without an end of header, does not.
    const std::string longHeader = "Received: from a.example by b.example\n" + std::string(3000, ' ') + "x\n";
    const struct {
        std::string start;
        bool mail;
        const char* what;
    } cases[] = {
        {ReadFixture("piece_as_qp_body.eml"), true, "a saved mail"},
        {ReadFixture("piece_as_base64_attachment.eml"), true, "a saved mail with CRLF"},
        {ReadFixture("pieces.mbox"), true, "an mbox"},
        {ReadFixture("pieces.mbox").substr(0, 120), true, "an mbox cut inside the first header"},
        {"subject: x\r\nX-Other: y\r\n\r\nbody", true, "names in any case"},
        {longHeader, true, "a header longer than the look-ahead"},
        {PieceFile(1), false, "a piece"},
        {"Title: Notes\nVersion: 2\n\nSome text.\n", false, "a README with fields"},
        {"Note: see below\n\nText.\n", false, "a document line with a colon"},
        {"Subject: x\nand then prose without a colon\n\n", false, "prose inside the header"},
        {"Subject: notes\nDate: today", false, "short text with no end of header"},
        {" Subject: x\n\n", false, "starts with a folded line"},
        {"From the start of this document\nit was clear.\n", false, "prose starting \"From \""},
        {"From me\nSubject: x\n\n", false, "a From line with no date"},
        {"", false, "nothing"},
    };
    for (const auto& c : cases) EXPECT_EQ(LooksLikeMail(c.start), c.mail) << c.what;
}

std::string Base64Mail(std::string_view body) {
    return "MIME-Version: 1.0\nContent-Transfer-Encoding: base64\n\n" + std::string(body);
}

// The encoding's name is in mixed case here and in lower case in Base64Mail, so its case must not
// matter.
std::string QpMail(std::string_view body) {
    return "MIME-Version: 1.0\nContent-Transfer-Encoding: Quoted-Printable\n\n" + std::string(body);
}

// For mails that must give exactly one part. If there is none, the returned text differs from all
// expected values, so the caller's comparison fails instead of reading an empty vector.
std::string OnlyPart(const std::string& mail) {
    const auto parts = Parts(mail);
    EXPECT_EQ(parts.size(), 1u);
    return parts.empty() ? std::string("<no part>") : parts[0];
}

// Four characters carry three bytes. "Zm8" has 18 bits, enough for the two bytes of "fo", while
// the lone "Y" of "Zm9vY" has only 6 and is dropped. Line ends in the body are not content, and an
// empty body still makes one empty part.
TEST(MailReader, DecodesBase64) {
    const struct {
        // A std::string, since one result holds a zero byte; its literal has the s suffix, as a
        // plain one would end there.
        std::string body, bytes;
    } cases[] = {
        {"Zm9vYmFy\n", "foobar"},
        {"Zm9v\r\nYmFy\r\n", "foobar"},
        {"Zm 9v!Ym*F\ty\n", "foobar"},          // blanks and characters outside the alphabet
        {"Zm8=\n", "fo"},
        {"Zg==\nZm9v\n", "f"},                  // nothing after the padding
        {"Zm8\n", "fo"},                        // padding missing at the end
        {"Zm9vY\n", "foo"},                     // a lone last character carries no whole byte
        {"/+8A\n", "\xFF\xEF\x00"s},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(OnlyPart(Base64Mail(c.body)), c.bytes) << c.body;
}

// Unlike in base64, line ends are content here and keep their form, except after a soft break. In
// "==41" the first "=" has no two hex digits after it and stays, and "=41" then gives "A".
TEST(MailReader, DecodesQuotedPrintable) {
    const struct {
        std::string body, bytes;
    } cases[] = {
        {"a=3Db\n", "a=b\n"},
        {"=3d=c3=A9\n", "=\xC3\xA9\n"},
        {"soft=\nbreak\n", "softbreak\n"},
        {"soft= \t\nbreak\n", "softbreak\n"},     // blanks after a soft break's "="
        {"trailing  \t\nnext\n", "trailing\nnext\n"},
        {"kept=20\n", "kept \n"},                 // an encoded blank is no trailing blank
        {"in the  middle\n", "in the  middle\n"},
        {"crlf\r\nends\r\n", "crlf\r\nends\r\n"},
        {"bad=ZZ =4x\n", "bad=ZZ =4x\n"},         // invalid escapes stay as they are
        {"short=4\nx\n", "short=4\nx\n"},
        {"a= b\n", "a= b\n"},                     // "=" and blanks before text: no soft break
        {"==41\n", "=A\n"},
        {"end=", "end"},
    };
    for (const auto& c : cases) EXPECT_EQ(OnlyPart(QpMail(c.body)), c.bytes) << c.body;
}

// Without a decoding to undo, the bytes go through unchanged, even with CR LF and LF mixed in one
// body or bytes above 127.
TEST(MailReader, PassesBodiesWithoutMimeOnAsTheyAre) {
    EXPECT_EQ(OnlyPart("From: a@b\nSubject: x\n\nline 1\r\nline 2\n"), "line 1\r\nline 2\n");
    EXPECT_EQ(OnlyPart("Content-Transfer-Encoding: 8bit\n\n\xE9t\xE9\n"), "\xE9t\xE9\n");
    // A file that is no mail at all is one part holding all of it.
    const std::string piece = PieceFile(3);
    EXPECT_EQ(OnlyPart(piece), piece);
}

// Three levels of nesting with the allowed variations: a boundary on a folded header line, a
// quoted one with a blank inside, and blanks after boundary lines. Preamble and epilogues belong
// to no part. The digest entry has an empty part header, so by the digest's default type it is a
// mail itself, and its Subject line is header, not content.
const char kNestedMail[] =
    "From: a@example.org\r\n"
    "content-type: Multipart/Mixed;\r\n"
    "\tboundary=outer\r\n"
    "\r\n"
    "This preamble is not a part.\r\n"
    "--outer  \r\n"
    "Content-Type: multipart/alternative; boundary=\"in ner\"\r\n"
    "\r\n"
    "--in ner\r\n"
    "Content-Type: text/plain\r\n"
    "\r\n"
    "plain\r\n"
    "--in ner\r\n"
    "Content-Type: text/html\r\n"
    "Content-Transfer-Encoding: quoted-printable\r\n"
    "\r\n"
    "<p>html=3D</p>\r\n"
    "--in ner--\t\r\n"
    "inner epilogue\r\n"
    "--outer\r\n"
    "Content-Type: message/rfc822\r\n"
    "\r\n"
    "Subject: enclosed\r\n"
    "Content-Type: multipart/mixed; boundary=deep\r\n"
    "\r\n"
    "--deep\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "\r\n"
    "ZW5jbG9zZWQ=\r\n"
    "--deep\r\n"
    "\r\n"
    "no header\r\n"
    "--outer\r\n"  // ends the enclosed multipart that never closed
    "Content-Type: multipart/digest; boundary=d\r\n"
    "\r\n"
    "--d\r\n"
    "\r\n"
    "Subject: digest entry\r\n"
    "\r\n"
    "entry\r\n"
    "--d--\r\n"
    "--outer--\r\n"
    "epilogue\r\n";

TEST(MailReader, WalksNestedMultipartsAndEnclosedMails) {
    // The leaves in the order of the text. None ends in CR LF, because the line end before a
    // boundary belongs to the boundary.
    const std::vector<std::string> expected = {"plain", "<p>html=</p>", "enclosed", "no header", "entry"};
    EXPECT_EQ(Parts(kNestedMail), expected);
    EXPECT_EQ(Parts(kNestedMail, 1), expected);
}

// The line "From here on" follows text directly and stays content. The second mail's line comes
// after a blank one and separates; that blank line is dropped, so the first part ends with
// "once\n". Of the two ">" just one is removed.
TEST(MailReader, ReadsAnMboxSeparatorOnlyAfterABlankLine) {
    const std::string box =
        "From a@example.org Mon Jan  1 00:00:00 2024\n"
        "Subject: one\n"
        "\n"
        "text\n"
        "From here on, no separator: no blank line before it\n"
        ">>From stays quoted once\n"
        "\n"
        "From b@example.org Mon Jan  1 00:00:01 2024\n"
        "Subject: two\n"
        "\n"
        "two\n";
    const std::vector<std::string> expected = {
        "text\nFrom here on, no separator: no blank line before it\n>From stays quoted once\n", "two\n"};
    EXPECT_EQ(Parts(box), expected);
    // Outside an mbox, ">From " is content.
    EXPECT_EQ(OnlyPart("Subject: x\n\n>From me\n"), ">From me\n");
}

// One reader takes two inputs. The first never closes its boundary, so End must end the part, and
// nothing of that multipart may remain when the second mail comes.
TEST(MailReader, EndsOpenPartsAtTheEndAndStartsAfresh) {
    RecordingPartSink sink;
    MailReader reader(sink);
    reader.Put("Content-Type: multipart/mixed; boundary=b\n\n--b\n\nunterminated");
    reader.End();
    reader.Put("Subject: second\n\nsecond mail\n");
    reader.End();
    const std::vector<std::string> expected = {"unterminated", "second mail\n"};
    EXPECT_EQ(sink.parts, expected);
}

TEST(MailReader, HostileInputEndsWithBoundedChunks) {
    // 4194304 bytes. As base64 that many characters give 3145728 bytes, three for every four.
    constexpr std::size_t kHuge = 4 << 20;
    const struct {
        std::string mail;
        std::size_t parts;
        std::size_t bytesOfLastPart;
        const char* what;
    } cases[] = {
        {"Subject: x\n\n" + std::string(kHuge, 'a') + "\n", 1, kHuge + 1, "a very long body line"},
        {Base64Mail(std::string(kHuge, 'A')), 1, kHuge / 4 * 3, "a very long base64 line"},
        {QpMail(std::string(kHuge, ' ') + "x"), 1, kHuge + 1, "a very long run of blanks"},
        {"Subject: " + std::string(kHuge, 's') + "\n\nbody\n", 1, 5, "a very long header line"},
        {"Content-Type: multipart/mixed; boundary=b\n\n" + std::string(kHuge, '-') + "\n--b\n\nx\n", 1, 2,
         "a very long preamble line"},
        {"Content-Type: multipart/mixed; boundary=b\n\n--b\n\nx\n--b\n" + std::string(kHuge / 8, '\n'), 2,
         kHuge / 8 - 1, "an unterminated multipart"},  // the first empty line ends the last part's header
    };
    for (const auto& c : cases) {
        RecordingPartSink sink;
        MailReader reader(sink);
        // The whole mail goes in with one call, so any limit on the chunks is the reader's own and
        // not an effect of how the input was cut.
        reader.Put(c.mail);
        reader.End();
        ASSERT_EQ(sink.parts.size(), c.parts) << c.what;
        EXPECT_EQ(sink.parts.back().size(), c.bytesOfLastPart) << c.what;
        // No call may pass on more than 65536 bytes, though the longest lines are 64 times that.
        EXPECT_LE(sink.largestChunk, 64u << 10) << c.what << ": a long line was held whole";
    }
}

// Ten thousand levels must neither exhaust the stack nor give a part for each level.
TEST(MailReader, NestingDeeperThanTheLimitIsReadAsALeaf) {
    constexpr int kLevels = 10000;
    std::string mail;
    for (int level = 0; level < kLevels; ++level)
        mail += "Content-Type: multipart/mixed; boundary=b" + std::to_string(level) + "\n\n--b" +
                std::to_string(level) + "\n";
    // The empty line ends the header of the part opened last, so "innermost" is body text.
    mail += "\ninnermost\n";
    const auto parts = Parts(mail);
    ASSERT_EQ(parts.size(), 1u);
    // The leaf at the depth limit holds the rest of the nesting as its content, innermost text last.
    EXPECT_NE(parts[0].find("boundary=b16\n"), std::string::npos);
    // The header naming b15 was still read as a header, so it is not in the content. The "\n" in
    // the search matters: without it, the text would also match b150 or b1500, which the leaf does
    // hold.
    EXPECT_EQ(parts[0].find("boundary=b15\n"), std::string::npos);
    EXPECT_EQ(parts[0].substr(parts[0].size() - 10), "innermost\n");

    // Enclosed mails nest by headers alone, with no boundary lines, so the depth limit is reached
    // on a second path. Only the number of parts is checked.
    std::string enclosed;
    for (int level = 0; level < kLevels; ++level) enclosed += "Content-Type: message/rfc822\n\n";
    enclosed += "Subject: x\n\ndeep\n";
    EXPECT_EQ(Parts(enclosed).size(), 1u);
}

}  // namespace
}  // namespace parcelon
