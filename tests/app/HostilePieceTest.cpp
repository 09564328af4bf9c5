// SPDX-License-Identifier: MIT
// unparcelon given damaged and forged piece files: every one is refused with its own message,
// nothing is written for it, memory stays bounded, and good pieces beside it still rebuild the file.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/PieceEditing.h"
#include "support/ProgramRun.h"

namespace parcelon::test {
namespace {

namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__)
// GCC defines __SANITIZE_ADDRESS__, Clang answers through __has_feature. The test of __has_feature
// is nested because a compiler without it could not parse the call in the same condition.
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

constexpr rlim_t kAddressSpace = rlim_t{512} << 20;
// ru_maxrss counts KiB on Linux, so this is 256 MiB: room for the 100 MiB line of BodyLineOf100MB
// held twice, but not three times.
constexpr long kMaxResidentKiB = 256 * 1024;

// The address sanitizer reserves terabytes of address space, so there only the resident size can
// show the bound.
void LimitAddressSpace() {
    if (kAddressSanitizer) return;
    // Soft and hard limit are both lowered, so an unprivileged program cannot raise its limit
    // again.
    const rlimit limit{kAddressSpace, kAddressSpace};
    ::setrlimit(RLIMIT_AS, &limit);
}

// The peak of the largest child waited for so far, not of the last one. It never falls within one
// test process, so a single oversized run also fails the checks of the tests after it.
long LargestChildResidentKiB() {
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_maxrss;
}

// The counts line of the good piece 1. SetUp checks it against the real piece, since the table's
// edits and messages are written for 2 needed of 4.
const std::string kCounts1 = "PIECENO: 1 NEEDED: 2 TOTAL: 4 ENCODING: BASE64";

// The editing helpers take the piece by value, so the caller's copy stays good. Index 0 is the
// start line, 1 FILENAME, 2 the counts, 3 the checksums, 4 the first data line, and the last one
// is the end line. Nothing is resealed here: PIECECRC stays that of the good piece.
std::string WithLine(PieceLines p, std::size_t index, const std::string& line) {
    p.lines.at(index) = line;
    return p.Text();
}
// Later lines move up by one, so a reader finds the next line where the missing one was expected.
// The index must be that of an existing line; unlike at() in WithLine, erase does not check it.
std::string WithoutLine(PieceLines p, std::size_t index) {
    p.lines.erase(p.lines.begin() + static_cast<std::ptrdiff_t>(index));
    return p.Text();
}
std::string WithLineBefore(PieceLines p, std::size_t index, const std::string& line) {
    p.lines.insert(p.lines.begin() + static_cast<std::ptrdiff_t>(index), line);
    return p.Text();
}
// The numbers are passed as text so that a case can give what no integer could carry: a sign, a
// leading zero, a NUL or 300 digits.
std::string Counts(const std::string& no, const std::string& needed, const std::string& total) {
    return "PIECENO: " + no + " NEEDED: " + needed + " TOTAL: " + total + " ENCODING: BASE64";
}
std::string PieceCrcLine(const PieceLines& p, const std::string& pieceCrc) {
    return "FILECRC: " + p.FileCrc() + " PIECECRC: " + pieceCrc;
}
// The piece with other data, sealed with a checksum that fits it.
std::string WithData(PieceLines p, const std::vector<byte>& data) {
    // The data must be set before Reseal, or the checksum would be that of the old data and the
    // case would stop at "checksum mismatch" instead of reaching the later checks.
    p.SetData(data);
    p.Reseal(p.FileCrc(), 2);
    return p.Text();
}
// Offsets count from the data's own 4-byte header: in the cases below, byte 1 changes the
// threshold it states and byte 3 the piece number. From byte 4 on come 2 bytes for each row. An
// offset past the end throws.
std::vector<byte> Edited(std::vector<byte> data, std::size_t at, byte value) {
    data.at(at) = value;
    return data;
}

// One row of the table: how to damage a good piece and what unparcelon must then say and return.
// The last two members have defaults, so a row for an ordinary refusal on standard error ends with
// its message.
struct HostileCase {
    // Also the end of the test's name, so it must be unique and hold only letters, digits and
    // underscores, as GoogleTest demands.
    const char* name;
    int basis;  // the good piece the hostile one is made from
    // Returns the whole text of the hostile file. It is called in the test body and not while the
    // table is built, which keeps the 100 MiB line out of the other tests.
    std::function<std::string(const PieceLines&)> make;
    // Searched for as a part of the output, so a message may stop early where the rest depends on
    // sizes, as in DataLongerThanTheOthers.
    std::string message;      // what unparcelon says about the hostile piece
    // 0 means that the two good pieces, being as many as NEEDED, rebuild the file in spite of the
    // refused one.
    int statusWithGood = 0;   // exit status when the good pieces 2 and 3 come with it
    // Set for files that are skipped as empty or as no piece at all: those are notices on standard
    // output, not errors.
    bool onStandardOutput = false;
};

// GoogleTest finds this by argument-dependent lookup and shows the case's name in failures instead
// of a dump of the object's bytes.
void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

// Too long for any built-in integer type, so it must end as an unreadable field. TotalOfNineDigits
// is the counterpart: 999999999 can be read and is then refused by range.
const std::string k300Digits(300, '7');
// Made only in the test that uses it, and let go at once: a child forked from a large process counts
// the parent's pages in its peak resident size until it execs.
std::string HugeLine() { return std::string(100u << 20, 'A'); }

std::vector<HostileCase> Cases() {
    const std::string outOfRange = "are out of range)";
    const std::string countsUnreadable = "damaged (the PIECENO line cannot be read)";
    const std::string notBase64 = "damaged (a data line is not valid Base64)";
    const std::string checksum = "damaged (checksum mismatch)";
    return {
        {"StartLineOfAnotherVersion", 1, [](auto& p) { return WithLine(p, 0, "< START OF PARCELON PIECE - FORMAT VERSION 2.0 >"); }, "not a piece, skipped", 0, true},
        {"StartLineMissing", 1, [](auto& p) { return WithoutLine(p, 0); }, "not a piece, skipped", 0, true},
        {"EmptyFile", 1, [](auto&) { return std::string(); }, "empty file, skipped", 0, true},
        {"NulInStartLine", 1, [](auto& p) { return WithLine(p, 0, std::string("< START OF PARCELON\0PIECE - FORMAT VERSION 1.0 >", 48)); }, "not a piece, skipped", 0, true},
        {"FileNameLineMissing", 1, [](auto& p) { return WithoutLine(p, 1); }, "damaged (no FILENAME line)"},
        {"FileNameOf100000Characters", 1, [](auto& p) { return WithLine(p, 1, "FILENAME: " + std::string(100000, 'n')); }, "damaged (a header line is too long)"},
        {"FileNameOfAnotherFile", 1, [](auto& p) { return WithLine(p, 1, "FILENAME: other.txt"); }, "does not match the other pieces of hf.txt (its header differs)"},
        {"FileNameWithNul", 1, [](auto& p) { return WithLine(p, 1, std::string("FILENAME: hf\0.txt", 17)); }, "does not match the other pieces of hf.txt (its header differs)"},
        {"CountsLineMissing", 1, [](auto& p) { return WithoutLine(p, 2); }, countsUnreadable},
        {"PieceNumberZero", 1, [](auto& p) { return WithLine(p, 2, Counts("0", "2", "4")); }, "damaged (PIECENO 0, NEEDED 2 and TOTAL 4 " + outOfRange},
        {"PieceNumberAboveTotal", 1, [](auto& p) { return WithLine(p, 2, Counts("5", "2", "4")); }, "damaged (PIECENO 5, NEEDED 2 and TOTAL 4 " + outOfRange},
        {"PieceNumberNegative", 1, [](auto& p) { return WithLine(p, 2, Counts("-1", "2", "4")); }, countsUnreadable},
        {"PieceNumberOf300Digits", 1, [](auto& p) { return WithLine(p, 2, Counts(k300Digits, "2", "4")); }, countsUnreadable},
        {"PieceNumberWithNul", 1, [](auto& p) { return WithLine(p, 2, Counts(std::string("1\0", 2), "2", "4")); }, countsUnreadable},
        {"NeededChangedInRange", 1, [](auto& p) { return WithLine(p, 2, Counts("1", "1", "4")); }, checksum},
        // TOTAL is not covered by PIECECRC: the piece passes as one of another file of three pieces.
        {"TotalChangedInRange", 1, [](auto& p) { return WithLine(p, 2, Counts("1", "2", "3")); }, "does not match the other pieces of hf.txt (its header differs)"},
        {"PieceNoWithALeadingZero", 1, [](auto& p) { return WithLine(p, 2, Counts("01", "2", "4")); }, "damaged (the PIECENO line cannot be read)"},
        {"NeededWithALeadingZero", 1, [](auto& p) { return WithLine(p, 2, Counts("1", "02", "4")); }, "damaged (the PIECENO line cannot be read)"},
        {"TotalWithALeadingZero", 1, [](auto& p) { return WithLine(p, 2, Counts("1", "2", "04")); }, "damaged (the PIECENO line cannot be read)"},
        {"NeededZero", 1, [](auto& p) { return WithLine(p, 2, Counts("1", "0", "4")); }, "damaged (PIECENO 1, NEEDED 0 and TOTAL 4 " + outOfRange},
        {"NeededAboveTotal", 1, [](auto& p) { return WithLine(p, 2, Counts("1", "5", "4")); }, "damaged (PIECENO 1, NEEDED 5 and TOTAL 4 " + outOfRange},
        {"NeededOf300Digits", 1, [](auto& p) { return WithLine(p, 2, Counts("1", k300Digits, "4")); }, countsUnreadable},
        {"TotalOf1000", 1, [](auto& p) { return WithLine(p, 2, Counts("1", "2", "1000")); }, "damaged (PIECENO 1, NEEDED 2 and TOTAL 1000 " + outOfRange},
        {"TotalOfNineDigits", 1, [](auto& p) { return WithLine(p, 2, Counts("1", "2", "999999999")); }, "damaged (PIECENO 1, NEEDED 2 and TOTAL 999999999 " + outOfRange},
        {"TotalOf300Digits", 1, [](auto& p) { return WithLine(p, 2, Counts("1", "2", k300Digits)); }, countsUnreadable},
        {"EncodingOtherThanBase64", 1, [](auto& p) { return WithLine(p, 2, "PIECENO: 1 NEEDED: 2 TOTAL: 4 ENCODING: BASE32"); }, countsUnreadable},
        {"CountsLineOfHugeSize", 1, [](auto& p) { return WithLine(p, 2, kCounts1 + std::string(1 << 20, ' ')); }, "damaged (a header line is too long)"},
        {"ChecksumLineMissing", 1, [](auto& p) { return WithoutLine(p, 3); }, "damaged (the FILECRC field cannot be read)"},
        {"FileCrcNotHex", 1, [](auto& p) { return WithLine(p, 3, "FILECRC: XYZXYZXY PIECECRC: 00000000"); }, "damaged (the FILECRC field cannot be read)"},
        {"FileCrcOfSevenDigits", 1, [](auto& p) { return WithLine(p, 3, "FILECRC: " + p.FileCrc().substr(1) + " PIECECRC: 00000000"); }, "damaged (the FILECRC field cannot be read)"},
        {"FileCrcChanged", 1, [](auto& p) { return WithLine(p, 3, "FILECRC: 00000000" + p.lines[3].substr(17)); }, checksum},
        {"PieceCrcNeverWritten", 1, [](auto& p) { return WithLine(p, 3, PieceCrcLine(p, "        ")); }, "incomplete (its checksum was never written)"},
        {"BothChecksumsNeverWritten", 1, [](auto& p) { return WithLine(p, 3, "FILECRC:          PIECECRC:         "); }, "incomplete (its checksum was never written)"},
        {"PieceCrcWrong", 1, [](auto& p) { return WithLine(p, 3, PieceCrcLine(p, "01234567")); }, checksum},
        {"PieceCrcOfNineDigits", 1, [](auto& p) { return WithLine(p, 3, p.lines[3] + "0"); }, "damaged (the PIECECRC field cannot be read)"},
        {"PieceCrcOf300Digits", 1, [](auto& p) { return WithLine(p, 3, PieceCrcLine(p, k300Digits)); }, "damaged (the PIECECRC field cannot be read)"},
        {"BodyLineOf100MB", 1, [](auto& p) { return WithLine(p, 4, HugeLine()); }, notBase64},
        {"NulInBody", 1, [](auto& p) { std::string l = p.lines[4]; l[10] = '\0'; return WithLine(p, 4, l); }, notBase64},
        {"InvalidBase64Character", 1, [](auto& p) { std::string l = p.lines[4]; l[10] = '*'; return WithLine(p, 4, l); }, notBase64},
        {"BodyLineOf73Characters", 1, [](auto& p) { return WithLine(p, 4, p.lines[4] + "A"); }, notBase64},
        {"PaddingInsideTheBody", 1, [](auto& p) { std::string l = p.lines[4]; l.replace(68, 4, "AA=="); return WithLine(p, 4, l); }, notBase64},
        {"BodyCutShort", 1, [](auto& p) { return WithoutLine(p, p.lines.size() - 2); }, checksum},
        {"BodyCutWithoutEndLine", 1, [](auto& p) { PieceLines q = p; q.lines.pop_back(); q.lines.pop_back(); return q.Text(); }, "truncated (no end line)"},
        {"CutInsideALine", 1, [](auto& p) { return p.Text().substr(0, p.Text().size() / 2); }, "truncated (no end line)"},
        {"EndLineInTheMiddle", 1, [](auto& p) { return WithLineBefore(p, 5, "< END OF PARCELON PIECE >"); }, "damaged (text after the end line)"},
        {"NoBodyAtAll", 1, [](auto& p) { PieceLines q = p; q.lines.erase(q.lines.begin() + 4, q.lines.end() - 1); return q.Text(); }, notBase64},
        {"DataHeaderNamesAnotherPiece", 1, [](auto& p) { return WithData(p, Edited(p.Data(), 3, 3)); }, "damaged (the data's own header says piece 3 of 2 needed)"},
        {"DataHeaderNamesAnotherThreshold", 1, [](auto& p) { return WithData(p, Edited(p.Data(), 1, 3)); }, "damaged (the data's own header says piece 1 of 3 needed)"},
        {"DataOfOddLength", 1, [](auto& p) { std::vector<byte> d = p.Data(); d.pop_back(); return WithData(p, d); }, "damaged (the data is not a piece stream)"},
        {"DataOfStreamHeaderOnly", 1, [](auto& p) { std::vector<byte> d = p.Data(); d.resize(4); return WithData(p, d); }, "damaged (the data is not a piece stream)"},
        {"DataLongerThanTheOthers", 1, [](auto& p) { std::vector<byte> d = p.Data(); d.resize(d.size() + 54, 0); return WithData(p, d); }, "does not match the other pieces ("},
        {"SecondPieceTwoWithOtherData", 2, [](auto& p) { return WithData(p, Edited(p.Data(), 8, p.Data()[8] ^ 0x55)); }, "does not match the other pieces (a second piece 2 with other data than hf.002)"},
        {"ForgedDataUnderAValidChecksum", 1, [](auto& p) { return WithData(p, Edited(p.Data(), 20, p.Data()[20] ^ 0x01)); }, "its data does not fit the other pieces; left out"},
    };
}

// Gives each test its own directory with the good pieces hf.001 to hf.004, any two of which
// rebuild hf.txt. The original is kept only in memory, so an hf.txt found later was written by
// unparcelon.
class HostilePiece : public ::testing::TestWithParam<HostileCase> {
protected:
    void SetUp() override {
        // 37 and 251 have no common factor, so the first 251 bytes are all different, 0 to 250,
        // and include values above 127. After that the pattern repeats.
        for (int i = 0; i < 400; ++i) original += static_cast<char>(i * 37 % 251);
        WriteFile(dir / "hf.txt", original);
        // -r 100 adds as many pieces again as are needed: 2 + 2 = 4. A fatal failure in SetUp
        // keeps GoogleTest from running the test body.
        ASSERT_EQ(RunProgram(PARCELON_EXE, {"-s", "10", "-r", "100", "hf.txt"}, dir.path()).status, 0);
        fs::remove(dir / "hf.txt");
        ASSERT_EQ(PieceLines::Parse(ReadFile(dir / "hf.001")).lines.at(2), kCounts1);
        ASSERT_TRUE(fs::exists(dir / "hf.004"));
    }
    // Names only, as a sorted set, because the order of a directory iteration is unspecified. A
    // leftover temporary file shows up here; a changed content does not.
    std::set<std::string> Entries() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir.path())) names.insert(entry.path().filename().string());
        return names;
    }
    // Runs in the scratch directory, so pieces are named without a path and the messages can be
    // compared as fixed text.
    ProgramResult Unparcelon(const std::vector<std::string>& args) {
        return RunProgram(UNPARCELON_EXE, args, dir.path(), LimitAddressSpace);
    }
    ScratchDir dir;
    std::string original;
};

// Runs the hostile piece first alone, then after two good ones, and compares the directory after
// each run.
TEST_P(HostilePiece, IsRefusedAndTheGoodPiecesStillRebuild) {
    const HostileCase& c = GetParam();
    const PieceLines basis = PieceLines::Parse(ReadFile(dir / ("hf.00" + std::to_string(c.basis))));
    WriteFile(dir / "bad.001", c.make(basis));
    // Taken after bad.001 is written, so the hostile file itself does not count as a change.
    const std::set<std::string> before = Entries();

    const ProgramResult alone = Unparcelon({"bad.001"});
    EXPECT_NE(alone.status, 0) << alone.err;
    // A program ended by a signal is reported as 128 plus its number: an abort, as after an
    // uncaught std::bad_alloc, would give 134. A refusal must be an ordinary exit.
    EXPECT_LT(alone.status, 128) << "killed by signal " << alone.status - 128 << "\n" << alone.err;
    EXPECT_EQ(Entries(), before) << "nothing may be written for a hostile piece";

    // Quiet, since errors are printed all the same and a file that is not a piece is named in the
    // run above already.
    const ProgramResult beside = Unparcelon({"-q", "hf.002", "hf.003", "bad.001"});
    EXPECT_EQ(beside.status, c.statusWithGood) << beside.err;
    const std::string said = c.onStandardOutput ? alone.out : beside.err;
    // A piece that passes as one of another file leads to a message about that file instead.
    const bool aboutItsFile = c.message.find(": cannot be rebuilt: ") != std::string::npos;
    // For EmptyFile this is "bad.001: empty file, skipped" in the first run's output; for
    // NulInBody it is "unparcelon: bad.001: damaged (a data line is not valid Base64)" in the
    // second run's errors.
    const std::string expected =
        (c.onStandardOutput ? "bad.001: " : aboutItsFile ? "unparcelon: " : "unparcelon: bad.001: ") + c.message;
    EXPECT_NE(said.find(expected), std::string::npos) << "expected \"" << expected << "\" in:\n" << said;
    EXPECT_EQ(ReadFile(dir / "hf.txt"), original);
    // Exactly one new name is allowed, the rebuilt file.
    std::set<std::string> after = before;
    after.insert("hf.txt");
    EXPECT_EQ(Entries(), after);
    // Checked last, so that the peak covers both runs.
    EXPECT_LT(LargestChildResidentKiB(), kMaxResidentKiB);
}

// Every piece cut after the same row, resealed, and FILECRC forged to fit what is left: the rows that
// remain join into the start of the file, whose checksum then matches. Only the missing end marker
// shows that the file is not whole.
TEST_F(HostilePiece, PiecesCutAtOneRowWithAForgedFileCrcRebuildNothing) {
    // Indexed by piece number, so slot 0 stays empty. This test runs once and has no parameter:
    // GetParam must not be called here.
    PieceLines pieces[3];
    for (int k = 1; k <= 2; ++k) pieces[k] = PieceLines::Parse(ReadFile(dir / ("hf.00" + std::to_string(k))));
    // 40 rows of 4 bytes are the first 160 of the file's 400 bytes.
    constexpr std::size_t rows = 40;  // 2 words of every piece make 2 symbols, 4 bytes of the file
    const std::string start = original.substr(0, rows * 4);
    CRC32 crc;
    byte digest[4];
    crc.HashAndEmit(digest, reinterpret_cast<const byte*>(start.data()), static_cast<word16>(start.size()));
    const std::string forgedFileCrc = PieceLines::HexText(digest, 4);
    for (int k = 1; k <= 2; ++k) {
        std::vector<byte> data = pieces[k].Data();
        // The 4-byte header and 40 rows of 2 bytes: 84 bytes, the same for both pieces, so their
        // lengths agree.
        data.resize(4 + 2 * rows);
        pieces[k].SetData(data);
        pieces[k].Reseal(forgedFileCrc, 2);
        WriteFile(dir / ("cut.00" + std::to_string(k)), pieces[k].Text());
    }
    const std::set<std::string> before = Entries();
    const ProgramResult r = Unparcelon({"cut.001", "cut.002"});
    // Both pieces pass their own checks and are enough in number, so the refusal can only come
    // from rebuilding. The message names hf.txt, because the FILENAME line was left as it was.
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_NE(r.err.find("hf.txt: cannot be rebuilt: the pieces end before the file's data does; nothing written"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(Entries(), before);
}

// The generator turns each case's name into the end of the test's name, so one case can be picked
// with a filter.
INSTANTIATE_TEST_SUITE_P(Variants, HostilePiece, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });

// Texts made to fill the memory of the finder, written a block at a time so that this process stays
// small for the child it forks: two million start and header lines, each a different piece, and
// 200000 copies of one piece. A search keeps at most KeptPieces::MOST pieces of a text and each
// copy once, so both runs stay within 64 MiB; the first says that the rest of its text was not
// read, the second rebuilds the file from its one piece.
TEST(FinderMemory, MillionsOfStartLinesOrCopiesStayWithin64MiB) {
    constexpr long kBoundKiB = 64 * 1024;
    ScratchDir dir;
    {
        std::ofstream text(dir / "starts.txt", std::ios::binary);
        text << "A text of nothing but start and header lines.\n";
        std::string block;
        for (int i = 0; i < 2000000; ++i) {
            block += "< START OF PARCELON PIECE - FORMAT VERSION 1.0 >\nFILENAME: f\nPIECENO: 1\n" + std::to_string(i) + "\n";
            if (block.size() > (1u << 20)) text << block, block.clear();
        }
        text << block;
    }
    const ProgramResult starts = RunProgram(UNPARCELON_EXE, {"-t", "starts.txt"}, dir.path());
    EXPECT_EQ(starts.status, 2);
    EXPECT_TRUE(starts.err.starts_with("unparcelon: starts.txt: more than 4096 pieces in one file; the rest were not read\n"))
        << starts.err.substr(0, 200);
    fs::remove(dir / "starts.txt");

    WriteFile(dir / "notes.txt", "some notes");
    ASSERT_EQ(RunProgram(PARCELON_EXE, {"notes.txt"}, dir.path()).status, 0);
    fs::remove(dir / "notes.txt");
    {
        const std::string piece = ReadFile(dir / "notes.001");
        std::ofstream text(dir / "copies.txt", std::ios::binary);
        text << "A text of copies of one piece.\n";
        for (int i = 0; i < 200000; ++i) text << piece;
    }
    const ProgramResult copies = RunProgram(UNPARCELON_EXE, {"copies.txt"}, dir.path());
    EXPECT_EQ(copies.status, 0) << copies.err.substr(0, 200);
    EXPECT_TRUE(copies.err.empty()) << copies.err.substr(0, 200);
    EXPECT_EQ(ReadFile(dir / "notes.txt"), "some notes");

    // The address sanitizer's shadow memory and quarantine alone pass the bound.
    if (kAddressSanitizer) return;
    EXPECT_LT(starts.peakResidentKiB, kBoundKiB);
    EXPECT_LT(copies.peakResidentKiB, kBoundKiB);
}

// A text of one line of 48 MiB, words with a piece pasted among them: the search holds a part of the
// line at a time, finds the piece and stays within 64 MiB.
TEST(FinderMemory, ALineOf48MiBIsReadInPartsWithin64MiB) {
    constexpr long kBoundKiB = 64 * 1024;
    ScratchDir dir;
    WriteFile(dir / "notes.txt", "some notes");
    ASSERT_EQ(RunProgram(PARCELON_EXE, {"notes.txt"}, dir.path()).status, 0);
    {
        std::string piece = ReadFile(dir / "notes.001");
        for (std::size_t at = 0; (at = piece.find("\r\n", at)) != std::string::npos;) piece.replace(at, 2, " ");
        std::ofstream text(dir / "line.txt", std::ios::binary);
        std::string words;
        while (words.size() < (1u << 20)) words += "words on one line ";
        for (int i = 0; i < 48; ++i) text << (i == 24 ? piece : "") << words;
        text << "\n";
    }
    const ProgramResult line = RunProgram(UNPARCELON_EXE, {"-t", "line.txt"}, dir.path());
    EXPECT_EQ(line.status, 0) << line.err.substr(0, 200);
    EXPECT_NE(line.out.find("notes.txt: correct, 10 bytes"), std::string::npos) << line.out;
    if (kAddressSanitizer) return;
    EXPECT_LT(line.peakResidentKiB, kBoundKiB);
}

}  // namespace
}  // namespace parcelon::test
