// SPDX-License-Identifier: MIT
// The header parser: the fields of a good header, and the status and reason of each fault.
#include "parcelon/piece/PieceHeader.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace parcelon {
namespace {

using Lines = std::array<std::string, HEADER_LINES>;

// Builds the header lines in the order the parser takes them: start line, FILENAME, counts,
// checksums. The start line is fixed and the name has a good default, so a case spells out just
// the line it is about.
Lines Header(std::string counts, std::string sums, std::string name = "FILENAME: notes.txt") {
    return {std::string(PIECE_START_LINE), std::move(name), std::move(counts), std::move(sums)};
}

// PIECENO, NEEDED and TOTAL are all different, so a parser that stored one number in another's
// field would fail the checks on 2, 3 and 5. The line must end right after the encoding: a case
// below adds one blank to it and expects Damaged.
const std::string kCounts = "PIECENO: 2 NEEDED: 3 TOTAL: 5 ENCODING: BASE64";
// The lower-case f is needed: it shows that hex digits of either case are read while the text is
// kept as written. The two checksums have no byte in common, so swapped digests would show.
const std::string kSums = "FILECRC: 2639f4CB PIECECRC: 360FE21B";

TEST(PieceHeader, ReadsEveryField) {
    PieceHeader header;
    // The FILENAME value runs to the end of the line, with its directory part and its blank.
    // Cutting a name down is not the parser's work, so "../a b.txt" must come back unchanged.
    const HeaderParse parse = ParsePieceHeader(Header(kCounts, kSums, "FILENAME: ../a b.txt"), header);
    EXPECT_EQ(parse.status, HeaderStatus::Ok);
    EXPECT_EQ(parse.reason, "");
    EXPECT_EQ(header.fileName, "../a b.txt");
    EXPECT_EQ(header.pieceNo, 2);
    EXPECT_EQ(header.needed, 3);
    EXPECT_EQ(header.total, 5);
    // Two digits make a byte, the leftmost pair first: "26" gives 0x26 and "f4" gives 0xF4.
    EXPECT_EQ(header.fileDigest, (std::array<byte, 4>{0x26, 0x39, 0xF4, 0xCB}));
    EXPECT_EQ(header.fileCrcText, "2639f4CB");  // as written, case kept
    EXPECT_EQ(header.pieceDigest, (std::array<byte, 4>{0x36, 0x0F, 0xE2, 0x1B}));
}

// Besides single faults, the table fixes which result wins when both checksums have one. With
// digits erased in both, the status is FileCrcErased; an erased FILECRC beside a PIECECRC that is
// blank or not hex is Damaged, with PIECECRC's reason. Incomplete needs a blank PIECECRC and a
// FILECRC that is either readable or blank too.
TEST(PieceHeader, FaultsAndTheirReasons) {
    // Used when the line's form is wrong: leading zeros, a sign, ten digits, another encoding or
    // text at the end. Numbers that can be read but do not fit are named in the reason instead: a
    // TOTAL of 1000 is past the limit of 999, and a lone 0 is a readable number that fails the
    // range check.
    const std::string unreadableCounts = "damaged (the PIECENO line cannot be read)";
    // This text goes with both Damaged and FileCrcErased, so code that must tell the two apart has
    // to look at the status, not the reason.
    const std::string badFileCrc = "damaged (the FILECRC field cannot be read)";
    // Width decides between the statuses that follow a bad PIECECRC. Eight characters, all hex
    // digits or erased, give PieceCrcErased: "360FE21" and one erased character. "360FE2" and one
    // erased character is seven long, so it is Damaged. Likewise eight blanks after the label and
    // its separating blank mean Incomplete, and seven mean Damaged.
    const std::string badPieceCrc = "damaged (the PIECECRC field cannot be read)";
    const struct {
        // Printed when a check fails; many cases share a status and a reason, so those would not
        // tell which one it was.
        const char* what;
        Lines lines;
        HeaderStatus status;
        std::string reason;
    } cases[] = {
        {"largest counts", Header("PIECENO: 999 NEEDED: 1 TOTAL: 999 ENCODING: BASE64", kSums), HeaderStatus::Ok, ""},
        {"no FILENAME", Header(kCounts, kSums, "FILE: notes.txt"), HeaderStatus::Damaged, "damaged (no FILENAME line)"},
        {"ten digits", Header("PIECENO: 0000000001 NEEDED: 1 TOTAL: 1 ENCODING: BASE64", kSums), HeaderStatus::Damaged, unreadableCounts},
        {"PIECENO with a leading zero", Header("PIECENO: 01 NEEDED: 1 TOTAL: 1 ENCODING: BASE64", kSums), HeaderStatus::Damaged, unreadableCounts},
        {"NEEDED with a leading zero", Header("PIECENO: 1 NEEDED: 01 TOTAL: 1 ENCODING: BASE64", kSums), HeaderStatus::Damaged, unreadableCounts},
        {"TOTAL with leading zeros", Header("PIECENO: 1 NEEDED: 1 TOTAL: 001 ENCODING: BASE64", kSums), HeaderStatus::Damaged, unreadableCounts},
        {"signed number", Header("PIECENO: +1 NEEDED: 1 TOTAL: 1 ENCODING: BASE64", kSums), HeaderStatus::Damaged, unreadableCounts},
        {"other encoding", Header("PIECENO: 1 NEEDED: 1 TOTAL: 1 ENCODING: BASE32", kSums), HeaderStatus::Damaged, unreadableCounts},
        {"text after the encoding", Header(kCounts + " ", kSums), HeaderStatus::Damaged, unreadableCounts},
        {"piece past the total", Header("PIECENO: 6 NEEDED: 3 TOTAL: 5 ENCODING: BASE64", kSums), HeaderStatus::Damaged,
         "damaged (PIECENO 6, NEEDED 3 and TOTAL 5 are out of range)"},
        {"piece zero", Header("PIECENO: 0 NEEDED: 1 TOTAL: 1 ENCODING: BASE64", kSums), HeaderStatus::Damaged,
         "damaged (PIECENO 0, NEEDED 1 and TOTAL 1 are out of range)"},
        {"too many pieces", Header("PIECENO: 1 NEEDED: 1 TOTAL: 1000 ENCODING: BASE64", kSums), HeaderStatus::Damaged,
         "damaged (PIECENO 1, NEEDED 1 and TOTAL 1000 are out of range)"},
        {"needed past the total", Header("PIECENO: 1 NEEDED: 6 TOTAL: 5 ENCODING: BASE64", kSums), HeaderStatus::Damaged,
         "damaged (PIECENO 1, NEEDED 6 and TOTAL 5 are out of range)"},
        {"short FILECRC", Header(kCounts, "FILECRC: 2639F4C PIECECRC: 360FE21B"), HeaderStatus::Damaged, badFileCrc},
        {"FILECRC not hex", Header(kCounts, "FILECRC: 2639F4CG PIECECRC: 360FE21B"), HeaderStatus::Damaged, badFileCrc},
        {"no PIECECRC", Header(kCounts, "FILECRC: 2639F4CB"), HeaderStatus::Damaged, badPieceCrc},
        {"PIECECRC not hex", Header(kCounts, "FILECRC: 2639F4CB PIECECRC: 360FE21X"), HeaderStatus::Damaged, badPieceCrc},
        {"text after PIECECRC", Header(kCounts, kSums + " "), HeaderStatus::Damaged, badPieceCrc},
        {"PIECECRC of 7 spaces", Header(kCounts, "FILECRC: 2639F4CB PIECECRC:        "), HeaderStatus::Damaged, badPieceCrc},
        {"PIECECRC never written", Header(kCounts, "FILECRC: 2639F4CB PIECECRC:         "), HeaderStatus::Incomplete,
         "incomplete (its checksum was never written)"},
        {"FILECRC and PIECECRC never written", Header(kCounts, "FILECRC:          PIECECRC:         "),
         HeaderStatus::Incomplete, "incomplete (its checksum was never written)"},
        {"FILECRC never written, PIECECRC written", Header(kCounts, "FILECRC:          PIECECRC: 360FE21B"),
         HeaderStatus::Damaged, badFileCrc},
        {"FILECRC of 8 spaces, PIECECRC of 7", Header(kCounts, "FILECRC:          PIECECRC:        "),
         HeaderStatus::Damaged, badFileCrc},
        {"FILECRC of 7 spaces, PIECECRC of 8", Header(kCounts, "FILECRC:         PIECECRC:         "),
         HeaderStatus::Damaged, badFileCrc},
        {"both blank, text after", Header(kCounts, "FILECRC:          PIECECRC:          "), HeaderStatus::Damaged,
         badFileCrc},
        // ERASED_CHARACTER stands for a character that could not be read.
        {"PIECECRC with a digit erased", Header(kCounts, "FILECRC: 2639F4CB PIECECRC: 360FE21\x1A"),
         HeaderStatus::PieceCrcErased, badPieceCrc},
        {"PIECECRC erased", Header(kCounts, "FILECRC: 2639F4CB PIECECRC: \x1A\x1A\x1A\x1A\x1A\x1A\x1A\x1A"),
         HeaderStatus::PieceCrcErased, badPieceCrc},
        {"PIECECRC with a digit erased and one not hex", Header(kCounts, "FILECRC: 2639F4CB PIECECRC: 360FE2X\x1A"),
         HeaderStatus::Damaged, badPieceCrc},
        {"PIECECRC of 9 with a digit erased", Header(kCounts, "FILECRC: 2639F4CB PIECECRC: 360FE21B\x1A"),
         HeaderStatus::Damaged, badPieceCrc},
        {"PIECECRC of 7 with a digit erased", Header(kCounts, "FILECRC: 2639F4CB PIECECRC: 360FE2\x1A"),
         HeaderStatus::Damaged, badPieceCrc},
        {"FILECRC with a digit erased", Header(kCounts, "FILECRC: 2639F4C\x1A PIECECRC: 360FE21B"), HeaderStatus::FileCrcErased,
         badFileCrc},
        {"FILECRC erased", Header(kCounts, "FILECRC: \x1A\x1A\x1A\x1A\x1A\x1A\x1A\x1A PIECECRC: 360FE21B"),
         HeaderStatus::FileCrcErased, badFileCrc},
        {"FILECRC and PIECECRC with digits erased", Header(kCounts, "FILECRC: \x1A""639F4CB PIECECRC: 360FE21\x1A"),
         HeaderStatus::FileCrcErased, badFileCrc},
        {"FILECRC with a digit erased and one not hex", Header(kCounts, "FILECRC: 2639F4X\x1A PIECECRC: 360FE21B"),
         HeaderStatus::Damaged, badFileCrc},
        {"FILECRC with a digit erased, PIECECRC not hex", Header(kCounts, "FILECRC: 2639F4C\x1A PIECECRC: 360FE21X"),
         HeaderStatus::Damaged, badPieceCrc},
        {"FILECRC with a digit erased, PIECECRC never written", Header(kCounts, "FILECRC: 2639F4C\x1A PIECECRC:         "),
         HeaderStatus::Damaged, badPieceCrc},
    };
    for (const auto& c : cases) {
        // A new header for each case, because the parser stores fields even when it then reports a
        // fault, and these must not carry over into the next case.
        PieceHeader header;
        const HeaderParse parse = ParsePieceHeader(c.lines, header);
        // EXPECT rather than ASSERT, so one wrong case does not hide the results of those after
        // it.
        EXPECT_EQ(parse.status, c.status) << c.what;
        EXPECT_EQ(parse.reason, c.reason) << c.what;
    }
}

// A PIECECRC that could not be read leaves every other field read: the piece's rows are of use.
TEST(PieceHeader, AnErasedPieceCrcKeepsEveryOtherField) {
    PieceHeader header;
    // The literal is split after \x1A because a hex escape takes in all the hex digits that follow
    // it; unsplit, "0FE21B" would become part of the escape. The ASSERT stops the test here on
    // another status, as the field checks below are about this one.
    ASSERT_EQ(ParsePieceHeader(Header(kCounts, "FILECRC: 2639F4CB PIECECRC: 3\x1A""0FE21B"), header).status,
              HeaderStatus::PieceCrcErased);
    EXPECT_EQ(header.fileName, "notes.txt");
    EXPECT_EQ(header.pieceNo, 2);
    EXPECT_EQ(header.needed, 3);
    EXPECT_EQ(header.total, 5);
    EXPECT_EQ(header.fileCrcText, "2639F4CB");
}

// A FILECRC that could not be read leaves every other field read, its digits as read.
TEST(PieceHeader, AnErasedFileCrcKeepsEveryOtherField) {
    PieceHeader header;
    // The seventh digit is the erased one. The B after it is a hex digit too, so this literal also
    // has to be split.
    ASSERT_EQ(ParsePieceHeader(Header(kCounts, "FILECRC: 2639F4\x1A""B PIECECRC: 360FE21B"), header).status,
              HeaderStatus::FileCrcErased);
    EXPECT_EQ(header.fileName, "notes.txt");
    EXPECT_EQ(header.pieceNo, 2);
    EXPECT_EQ(header.needed, 3);
    EXPECT_EQ(header.total, 5);
    // The erased character keeps its place in the text, so the seven digits that were read stay in
    // their positions and can still be compared with another piece's FILECRC, digit by digit, as
    // GroupPieces is tested to do.
    EXPECT_EQ(header.fileCrcText, "2639F4\x1A""B");
    // The digest is not filled in part: 26, 39 and F4 are whole bytes here, yet all four bytes are
    // expected to be zero. What was read is found in fileCrcText alone.
    EXPECT_EQ(header.fileDigest, (std::array<byte, 4>{}));
}

// The fields before the fault keep what was read: an incomplete piece still tells its file.
TEST(PieceHeader, KeepsTheFieldsReadBeforeAFault) {
    PieceHeader header;
    // Eight blanks stand where PIECECRC's digits belong, after a FILECRC that is complete, so the
    // fault comes in the last field and everything before it has been stored.
    const HeaderParse parse = ParsePieceHeader(Header(kCounts, "FILECRC: 2639F4CB PIECECRC:         "), header);
    ASSERT_EQ(parse.status, HeaderStatus::Incomplete);
    EXPECT_EQ(header.fileName, "notes.txt");
    EXPECT_EQ(header.total, 5);
    EXPECT_EQ(header.fileCrcText, "2639F4CB");

    // A second header is needed: the first already holds "notes.txt" and would pass the name check
    // even if this parse stored nothing.
    PieceHeader unfinished;
    ASSERT_EQ(ParsePieceHeader(Header(kCounts, "FILECRC:          PIECECRC:         "), unfinished).status,
              HeaderStatus::Incomplete);
    EXPECT_EQ(unfinished.fileName, "notes.txt");
    EXPECT_EQ(unfinished.pieceNo, 2);
    // A FILECRC that was not written is kept as its eight blanks, not as an empty string, so a
    // test for emptiness does not find it.
    EXPECT_EQ(unfinished.fileCrcText, "        ");
}

}  // namespace
}  // namespace parcelon
