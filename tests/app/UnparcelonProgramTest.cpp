// SPDX-License-Identifier: MIT
// The unparcelon program run as a user runs it, on pieces made by the built parcelon: which pieces
// rebuild a file, how rejected pieces are reported, where the rebuilt file goes and what is left behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/UnparcelonCommand.h"
#include "parcelon/codec/Base64Decoder.h"
#include "parcelon/codec/Base64Encoder.h"
#include "parcelon/piece/PieceChecksum.h"
#include "support/PieceNames.h"
#include "support/ProgramRun.h"

namespace parcelon::test {
namespace {

namespace fs = std::filesystem;

const std::string kUnparcelon = UNPARCELON_EXE;
const std::string kParcelon = PARCELON_EXE;
const std::string kEndLine = "< END OF PARCELON PIECE >\r\n";

// 700 bytes split into pieces of 10 lines (240 bytes each): 3 pieces needed, 5 written.
constexpr int kNeeded = 3;
constexpr int kTotal = 5;

// ---- Damage done to the text of a piece file ----

std::size_t LineStart(const std::string& piece, int line) {  // line counts from 1
    std::size_t pos = 0;
    for (int i = 1; i < line; ++i) pos = piece.find('\n', pos) + 1;
    return pos;
}

// Replaces one character in the middle of the second data line by replacement, or, when that is 0,
// by another Base64 character (so that only the checksum can tell).
std::string ChangeBodyCharacter(std::string piece, char replacement) {
    char& c = piece[LineStart(piece, 6) + 10];
    c = replacement != 0 ? replacement : (c == 'A' ? 'B' : 'A');
    return piece;
}

std::string RemoveEndLine(std::string piece) {
    return piece.erase(piece.rfind("< END"));
}

std::string BlankPieceCrc(std::string piece) {
    return piece.replace(piece.find("PIECECRC: ") + 10, 8, 8, ' ');
}

// Both checksum fields blank, as a piece cut off by an interrupted run holds them.
std::string BlankChecksums(std::string piece) {
    return BlankPieceCrc(piece.replace(piece.find("FILECRC: ") + 9, 8, 8, ' '));
}

// The piece's lines joined by blanks, as a paste onto one line leaves them.
std::string OnOneLine(std::string piece) {
    for (std::size_t at = 0; (at = piece.find("\r\n", at)) != std::string::npos;) piece.replace(at, 2, " ");
    return piece;
}

// Rewrites a header field up to the next space (or, for FILENAME, up to the line end).
std::string SetField(std::string piece, const std::string& field, const std::string& value) {
    const std::size_t start = piece.find(field + ": ") + field.size() + 2;
    const std::size_t end = piece.find_first_of(field == "FILENAME" ? "\r\n" : " \r\n", start);
    return piece.replace(start, end - start, value);
}

std::string ToLf(std::string piece) {
    std::erase(piece, '\r');
    return piece;
}

std::string Drain(BufferedTransformation& t) {
    std::string out;
    byte buffer[256];
    for (word16 n; (n = t.TakeBytes(buffer, sizeof buffer)) != 0;) out.append(reinterpret_cast<char*>(buffer), n);
    return out;
}

void Put(BufferedTransformation& t, const std::string& bytes) {
    t.PutBytes(reinterpret_cast<const byte*>(bytes.data()), static_cast<word16>(bytes.size()));
}

// Rewrites the piece's data with `change` and gives it a PIECECRC that fits, so the piece passes
// every check of its own.
std::string Forge(const std::string& piece, const std::function<void(std::string&)>& change) {
    const std::size_t bodyStart = LineStart(piece, 5), endStart = piece.rfind("< END");
    std::string body = piece.substr(bodyStart, endStart - bodyStart);
    std::erase(body, '\r');
    std::erase(body, '\n');
    Base64Decoder decoder;
    Put(decoder, body);
    decoder.EndInput();
    std::string data = Drain(decoder);
    change(data);

    // PIECECRC covers the FILECRC digest, NEEDED low byte first, and the data.
    const std::size_t fileCrcAt = piece.find("FILECRC: ") + 9;
    byte digest[4];
    for (int i = 0; i < 4; ++i)
        digest[i] = static_cast<byte>(std::stoi(piece.substr(fileCrcAt + 2 * static_cast<std::size_t>(i), 2), nullptr, 16));
    const int needed = std::stoi(piece.substr(piece.find("NEEDED: ") + 8));
    PieceChecksum checksum(digest, needed);
    checksum.Update(reinterpret_cast<const byte*>(data.data()), data.size());
    const PieceChecksum::DigestBytes pieceDigest = checksum.Digest();
    std::string pieceCrc;
    for (const byte b : pieceDigest) pieceCrc += {"0123456789ABCDEF"[b >> 4], "0123456789ABCDEF"[b & 15]};

    Base64Encoder encoder;
    Put(encoder, data);
    encoder.EndInput();
    std::string newBody;
    for (const char c : Drain(encoder)) newBody += c == '\n' ? std::string("\r\n") : std::string(1, c);
    std::string forged = piece.substr(0, bodyStart) + newBody + kEndLine;
    return forged.replace(piece.find("PIECECRC: ") + 10, 8, pieceCrc);
}

void FlipDataByte(std::string& data) { data[10] = static_cast<char>(data[10] ^ 0x5A); }  // past the stream header

// ---- The fixture: f.bin split into f.001 to f.005 in a scratch directory, f.bin itself removed ----

class UnparcelonProgram : public ::testing::Test {
protected:
    void SetUp() override {
        Split("f.bin", original);
        for (int k = 1; k <= kTotal; ++k) pieces[k] = Read(PieceName(k));
        ASSERT_TRUE(Contains(pieces[1], " NEEDED: " + std::to_string(kNeeded) + " TOTAL: " + std::to_string(kTotal) + " "));
        ASSERT_EQ(Forge(pieces[2], [](std::string&) {}), pieces[2]);  // the forger itself changes nothing
    }

    void Split(const std::string& name, const std::string& content, const std::vector<std::string>& options = {"-s", "10"}) {
        Write(name, content);
        std::vector<std::string> args = options;
        args.push_back(name);
        ASSERT_EQ(RunProgram(kParcelon, args, dir.path()).status, 0);
        fs::remove(dir / name);
    }

    ProgramResult Run(const std::vector<std::string>& args, const std::string& where = "") {
        return RunProgram(kUnparcelon, args, dir / where);
    }
    std::string Read(const std::string& name) { return ReadFile(dir / name); }
    void Write(const std::string& name, const std::string& content) { WriteFile(dir / name, content); }
    bool Exists(const std::string& name) { return fs::exists(fs::symlink_status(dir / name)); }
    void RestorePieces() {
        for (const auto& [k, text] : pieces) Write(PieceName(k), text);
    }

    // Every entry below the scratch directory, hidden ones included, without following links.
    std::set<std::string> Listing() const {
        std::set<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
            names.insert(entry.path().lexically_relative(dir.path()).string());
        return names;
    }
    static std::set<std::string> With(std::set<std::string> names, std::initializer_list<std::string> more) {
        names.insert(more);
        return names;
    }
    // After a run that writes `written` (or nothing, when empty): the folder holds before and it, and
    // it holds the original. Removes it for the next case.
    void ExpectOnlyWritten(const std::string& written, const std::set<std::string>& before) {
        if (written.empty()) {
            EXPECT_EQ(Listing(), before);
            return;
        }
        EXPECT_EQ(Read(written), original);
        EXPECT_EQ(Listing(), With(before, {written}));
        fs::remove(dir / written);
    }

    ScratchDir dir;
    const std::string original = RandomBytes(700, 7);
    std::map<int, std::string> pieces;  // as parcelon wrote them
};

TEST_F(UnparcelonProgram, AnyNeededPiecesInAnyOrderOrMoreRebuildTheFile) {
    const std::vector<std::vector<int>> choices = {
        {1, 2, 3}, {3, 1, 4}, {5, 1, 2}, {4, 2, 1}, {1, 5, 3}, {4, 5, 1},
        {2, 3, 4}, {5, 3, 2}, {2, 5, 4}, {5, 4, 3},  // every 3 of the 5
        {2, 4, 1, 5}, {5, 4, 3, 2, 1},
    };
    const std::set<std::string> before = Listing();
    for (const std::vector<int>& choice : choices) {
        SCOPED_TRACE(::testing::PrintToString(choice));
        const ProgramResult r = Run(PieceNames(choice));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        // Into a pipe: the two lines and no progress at all.
        const std::string crc = pieces[1].substr(pieces[1].find("FILECRC: ") + 9, 8);
        EXPECT_EQ(r.out, "Rebuilding f.bin from 3 of " + std::to_string(choice.size()) + " good pieces (5 made)\n" +
                             "f.bin: rebuilt, 700 bytes, CRC-32 " + crc + "\n");
        EXPECT_EQ(Read("f.bin"), original);
        EXPECT_EQ(Listing(), With(before, {"f.bin"}));
        fs::remove(dir / "f.bin");
        EXPECT_EQ(Listing(), before);
    }
}

struct RejectCase {
    std::string what;
    std::function<std::string(const std::string&)> damage;  // applied to the text of piece 2
    std::string file;                                       // where the result goes, beside the 5 pieces
    std::string reason;                                     // start of the reason on its line
};

TEST_F(UnparcelonProgram, EachRejectedPieceGetsOneLineWithItsReason) {
    const std::vector<RejectCase> cases = {
        {"valid character changed", [](const std::string& p) { return ChangeBodyCharacter(p, 0); }, "f.002",
         "damaged (checksum mismatch)"},
        {"not a Base64 character", [](const std::string& p) { return ChangeBodyCharacter(p, '*'); }, "f.002", "damaged ("},
        {"cut in the body", [](const std::string& p) { return p.substr(0, p.size() / 2); }, "f.002", "truncated"},
        {"cut in the header", [](const std::string& p) { return p.substr(0, 80); }, "f.002", "truncated"},
        {"end line removed", RemoveEndLine, "f.002", "truncated"},
        {"PIECECRC never filled in", BlankPieceCrc, "f.002", "incomplete"},
        {"FILECRC and PIECECRC never filled in", BlankChecksums, "f.002", "incomplete (its checksum was never written)"},
        {"PIECECRC never filled in, the piece on one line", [](const std::string& p) { return OnOneLine(BlankPieceCrc(p)); },
         "f.002", "incomplete (its checksum was never written)"},
        {"PIECENO not that of the data", [](const std::string& p) { return SetField(p, "PIECENO", "4"); }, "f.002",
         "damaged (the data's own header says piece 2 of 3 needed)"},
        {"second piece 2 with other data", [](const std::string& p) { return Forge(p, FlipDataByte); }, "f.002.other",
         "does not match the other pieces"},
        {"other data length", [](const std::string& p) { return Forge(p, [](std::string& d) { d += '\0'; d += '\0'; }); },
         "f.002", "does not match the other pieces"},
    };
    for (const RejectCase& c : cases) {
        SCOPED_TRACE(c.what);
        RestorePieces();
        Write(c.file, c.damage(pieces[2]));
        std::vector<std::string> args = PieceNames({1, 2, 3, 4, 5});
        if (c.file != "f.002") args.push_back(c.file);
        const ProgramResult r = Run(args);
        EXPECT_EQ(r.status, 0);  // four good pieces remain
        EXPECT_TRUE(r.err.starts_with("unparcelon: " + c.file + ": " + c.reason)) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(Read("f.bin"), original);
        fs::remove(dir / "f.bin");
        fs::remove(dir / c.file);
    }
}

struct ReadOnceCase {
    std::string what;
    std::function<std::string(const std::string&)> damage;
    std::string reason;  // start of the reason on its line
};

// The pieces a rebuild joins are read only once, their bodies checked as they are joined; a damaged
// one among them is found there and the file is rebuilt from the others, the spare pieces are checked
// before. Either way the messages, the result and the status are those of a full check (as -t makes).
TEST_F(UnparcelonProgram, ADamagedPieceIsRejectedWhetherItIsJoinedOrSpare) {
    const auto forged = [](void (*change)(std::string&)) {
        return [change](const std::string& p) { return Forge(p, change); };
    };
    const std::vector<ReadOnceCase> cases = {
        {"valid character changed", [](const std::string& p) { return ChangeBodyCharacter(p, 0); },
         "damaged (checksum mismatch)"},
        {"not a Base64 character", [](const std::string& p) { return ChangeBodyCharacter(p, '*'); },
         "damaged (a data line is not valid Base64)"},
        {"end line removed", RemoveEndLine, "truncated (no end line)"},
        {"data's own position changed", forged([](std::string& d) { d[3] = 9; }),
         "damaged (the data's own header says piece 9 of 3 needed)"},
        {"data cut short", forged([](std::string& d) { d.resize(4); }), "damaged (the data is not a piece stream)"},
        {"other data length", forged([](std::string& d) { d += std::string(2, '\0'); }), "does not match the other pieces"},
    };
    for (const ReadOnceCase& c : cases) {
        for (const int damaged : {2, 5}) {  // joined, spare
            SCOPED_TRACE(c.what + (damaged == 2 ? ", joined" : ", spare"));
            RestorePieces();
            Write(PieceName(damaged), c.damage(pieces[damaged]));
            const ProgramResult checked = Run({"-t", "f.001", "f.002", "f.003", "f.004", "f.005"});
            const ProgramResult r = Run(PieceNames({1, 2, 3, 4, 5}));
            EXPECT_EQ(r.status, 0);
            EXPECT_TRUE(r.err.starts_with("unparcelon: " + PieceName(damaged) + ": " + c.reason)) << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
            EXPECT_EQ(r.err, checked.err);
            const std::string rebuilt = "f.bin from 3 of 4 good pieces (5 made)\nf.bin: ";
            EXPECT_TRUE(Contains(checked.out, "Checking " + rebuilt)) << checked.out;
            // A damaged spare piece leaves the rebuild alone; a damaged joined one stops it, and it starts again.
            if (damaged == 5) EXPECT_TRUE(r.out.starts_with("Rebuilding " + rebuilt)) << r.out;
            else EXPECT_TRUE(r.out.starts_with("Rebuilding f.bin from 3 of 5 good pieces (5 made)\n"
                                               "A piece turned out damaged; checking every piece in full and rebuilding again\n"
                                               "Rebuilding " + rebuilt)) << r.out;
            EXPECT_EQ(Read("f.bin"), original);
            fs::remove(dir / "f.bin");
        }
    }
}

// A second copy of a piece is used when the first one named is damaged, and counted as passed over
// when it is not.
TEST_F(UnparcelonProgram, ASecondCopyStandsInForADamagedJoinedPiece) {
    Write("f.002.copy", pieces[2]);
    const ProgramResult spareCopy = Run({"f.001", "f.002", "f.003", "f.002.copy"});
    EXPECT_EQ(spareCopy.status, 0);
    EXPECT_EQ(spareCopy.err, "");
    EXPECT_TRUE(Contains(spareCopy.out, "\n1 copy of a piece already read was passed over\n")) << spareCopy.out;
    EXPECT_EQ(Read("f.bin"), original);
    fs::remove(dir / "f.bin");

    Write("f.002", ChangeBodyCharacter(pieces[2], 0));
    const ProgramResult usedCopy = Run({"f.001", "f.002", "f.003", "f.002.copy"});
    EXPECT_EQ(usedCopy.status, 0);
    EXPECT_EQ(usedCopy.err, "unparcelon: f.002: damaged (checksum mismatch)\n");
    EXPECT_EQ(Read("f.bin"), original);
}

TEST_F(UnparcelonProgram, TooFewGoodPiecesNameTheCountsAndTheMissingNumbers) {
    fs::remove(dir / "f.001");
    Write("f.003", ChangeBodyCharacter(pieces[3], 0));
    Write("f.005", BlankPieceCrc(pieces[5]));
    const std::set<std::string> before = Listing();
    const ProgramResult r = Run(PieceNames({2, 3, 4, 5}));
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(Contains(r.err, "unparcelon: f.003: damaged")) << r.err;
    EXPECT_TRUE(Contains(r.err, "unparcelon: f.005: incomplete")) << r.err;
    EXPECT_TRUE(Contains(r.err, "2 good pieces, 3 needed")) << r.err;
    EXPECT_TRUE(Contains(r.err, ": 1, 3, 5\n")) << r.err;
    EXPECT_EQ(Listing(), before);

    // A run of three numbers is a range.
    const ProgramResult onlyLast = Run(PieceNames({4}));
    EXPECT_EQ(onlyLast.status, 2);
    EXPECT_TRUE(Contains(onlyLast.err, "1 good pieces, 3 needed; missing or rejected pieces: 1-3, 5\n")) << onlyLast.err;
}

TEST_F(UnparcelonProgram, PiecesThatAreAllRejectedCannotRebuildRatherThanBeingNoPieces) {
    for (int k = 1; k <= kTotal; ++k) Write(PieceName(k), BlankPieceCrc(pieces[k]));
    const std::set<std::string> before = Listing();
    const ProgramResult r = Run(PieceNames({1, 2, 3, 4, 5}));
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_TRUE(Contains(r.err, "unparcelon: f.001: incomplete")) << r.err;
    EXPECT_EQ(Listing(), before);
}

// A piece can pass its own checks and still carry other data; only the file's CRC-32 shows it, after
// the data has gone through a temporary file. Neither that file nor an existing output may suffer.
TEST_F(UnparcelonProgram, WrongDataFailsTheFileCrcAndLeavesNothingBehind) {
    Write("f.001", Forge(pieces[1], FlipDataByte));
    for (const std::string option : {"", "-t", "-f"}) {
        SCOPED_TRACE(option);
        if (!option.empty()) Write("f.bin", "old");  // -f must not replace it, -t not touch it
        const std::set<std::string> before = Listing();
        std::vector<std::string> args = PieceNames({1, 2, 3});
        if (!option.empty()) args.push_back(option);
        const ProgramResult r = Run(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(Contains(r.err, "CRC-32")) << r.err;
        EXPECT_EQ(Listing(), before);
        if (!option.empty()) {
            EXPECT_EQ(Read("f.bin"), "old");
        }
    }
}

// A piece whose data was changed under a fitting PIECECRC passes every check of its own; spare
// pieces find it: two spare ones correct its rows, one spare one leaves it out.
TEST_F(UnparcelonProgram, SparePiecesOutvoteAPieceWithWrongData) {
    Write("f.001", Forge(pieces[1], FlipDataByte));
    const ProgramResult corrected = Run(PieceNames({1, 2, 3, 4, 5}));
    EXPECT_EQ(corrected.status, 0) << corrected.err;
    EXPECT_TRUE(Contains(corrected.out, "  f.001: 0 rows erased, 1 row corrected\n")) << corrected.out;
    EXPECT_EQ(Read("f.bin"), original);
    fs::remove(dir / "f.bin");

    const ProgramResult leftOut = Run(PieceNames({1, 2, 3, 4}));
    EXPECT_EQ(leftOut.status, 0) << leftOut.err;
    EXPECT_TRUE(Contains(leftOut.err, "unparcelon: f.001: its data does not fit the other pieces; left out")) << leftOut.err;
    EXPECT_EQ(Read("f.bin"), original);
}

// Two pieces with wrong data in one row are more than one or two spare pieces can find: neither
// leaving one out nor correcting the rows may pass off a wrong file, or blame a piece.
TEST_F(UnparcelonProgram, SparePiecesDoNotOutvoteTwoPiecesWithWrongData) {
    Write("f.001", Forge(pieces[1], FlipDataByte));
    Write("f.002", Forge(pieces[2], FlipDataByte));
    for (const std::vector<int>& numbers : {std::vector<int>{1, 2, 3, 4}, std::vector<int>{1, 2, 3, 4, 5}}) {
        SCOPED_TRACE(numbers.size());
        const ProgramResult r = Run(PieceNames(numbers));
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(Contains(r.out, "The result does not match FILECRC; trying the spare pieces\n")) << r.out;
        EXPECT_FALSE(Contains(r.err, "left out")) << r.err;
        EXPECT_FALSE(Contains(r.out, "corrected")) << r.out;
        EXPECT_TRUE(Contains(r.err, "; nothing written")) << r.err;
        EXPECT_FALSE(Exists("f.bin"));
    }
}

TEST_F(UnparcelonProgram, PiecesOfTwoFilesMixedRebuildBoth) {
    const std::string second = "a second file\r\nwith two lines\n";
    Split("g.txt", second, {});  // one piece needed of two
    Write("notes.txt", "just notes\n");
    const ProgramResult r = Run({"g.002", "f.003", "notes.txt", "f.001", "f.005"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(Contains(r.out, "notes.txt: not a piece, skipped\n")) << r.out;
    EXPECT_EQ(Read("f.bin"), original);
    EXPECT_EQ(Read("g.txt"), second);
    fs::remove(dir / "f.bin");
    fs::remove(dir / "g.txt");

    // One file short of pieces does not keep the other from being rebuilt.
    const ProgramResult shortOfF = Run({"f.001", "g.001", "f.005"});
    EXPECT_EQ(shortOfF.status, 2);
    EXPECT_TRUE(Contains(shortOfF.err, "2 good pieces, 3 needed")) << shortOfF.err;
    EXPECT_EQ(Read("g.txt"), second);
    EXPECT_FALSE(Exists("f.bin"));
    fs::remove(dir / "g.txt");

    // -o names one file only.
    const std::set<std::string> before = Listing();
    EXPECT_EQ(Run({"-o", "one", "f.001", "f.002", "f.003", "g.001"}).status, 1);
    EXPECT_EQ(Listing(), before);
}

// With -f as without it, the pieces of an older f.bin must not replace the f.bin just rebuilt.
TEST_F(UnparcelonProgram, TwoDifferentFilesOfOneNameGiveOneOutput) {
    fs::create_directory(dir / "v2");
    WriteFile(dir / "v2/f.bin", "another f.bin");
    ASSERT_EQ(RunProgram(kParcelon, {"f.bin"}, dir / "v2").status, 0);
    fs::remove(dir / "v2/f.bin");
    for (const std::string option : {"-f", "-q"}) {
        SCOPED_TRACE(option);
        const std::set<std::string> before = Listing();
        const ProgramResult r = Run({option, "f.001", "v2/f.001", "f.002", "f.003"});
        EXPECT_EQ(r.status, 3);
        EXPECT_TRUE(Contains(r.err, "unparcelon: f.bin (FILECRC ")) << r.err;
        EXPECT_EQ(Read("f.bin"), original);
        EXPECT_EQ(Listing(), With(before, {"f.bin"}));
        fs::remove(dir / "f.bin");
    }
    // When the first cannot be rebuilt, the second is.
    const ProgramResult r = Run({"f.001", "v2/f.001"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(Read("f.bin"), "another f.bin");
}

TEST_F(UnparcelonProgram, PiecesWithLfLineEndsRebuildTheFile) {
    for (const std::vector<int>& lf : std::vector<std::vector<int>>{{1, 2, 3, 4, 5}, {2}}) {
        SCOPED_TRACE(::testing::PrintToString(lf));
        RestorePieces();
        for (const int k : lf) Write(PieceName(k), ToLf(pieces[k]));
        const ProgramResult r = Run(PieceNames({4, 2, 5}));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(Read("f.bin"), original);
        fs::remove(dir / "f.bin");
    }
}

TEST_F(UnparcelonProgram, FileNameFromThePiecesWritesOnlyItsLastComponentHere) {
    fs::create_directories(dir / "work/sub");
    fs::create_directory(dir / "elsewhere");
    for (int k = 1; k <= kTotal; ++k) fs::rename(dir / PieceName(k), dir / "work" / PieceName(k));
    const std::string passwd = ReadFile("/etc/passwd");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"../x", "x"},
        {"..\\..\\w", "w"},
        {"/etc/passwd", "passwd"},
        {(dir / "elsewhere/z").string(), "z"},
        {"sub/inner", "inner"},
    };
    for (const auto& [fileName, written] : cases) {
        SCOPED_TRACE(fileName);
        for (int k = 1; k <= kTotal; ++k) Write("work/" + PieceName(k), SetField(pieces[k], "FILENAME", fileName));
        const std::set<std::string> before = Listing();
        const ProgramResult r = Run(PieceNames({1, 2, 3}), "work");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(Read("work/" + written), original);
        EXPECT_EQ(Listing(), With(before, {"work/" + written}));
        fs::remove(dir / "work" / written);
    }
    EXPECT_EQ(ReadFile("/etc/passwd"), passwd);

    for (const std::string fileName : {"", ".", "..", "a/..", "x/", "bad\tname", "bad\x7fname"}) {
        SCOPED_TRACE(::testing::PrintToString(fileName));
        for (int k = 1; k <= kTotal; ++k) Write("work/" + PieceName(k), SetField(pieces[k], "FILENAME", fileName));
        const std::set<std::string> before = Listing();
        const ProgramResult refused = Run(PieceNames({1, 2, 3}), "work");
        EXPECT_EQ(refused.status, 3);
        EXPECT_TRUE(Contains(refused.err, "-o")) << refused.err;
        EXPECT_EQ(Listing(), before);
        const ProgramResult named = Run({"-o", "named", "f.001", "f.002", "f.003"}, "work");
        EXPECT_EQ(named.status, 0) << named.err;
        EXPECT_EQ(Read("work/named"), original);
        fs::remove(dir / "work/named");
    }
}

TEST_F(UnparcelonProgram, ExistingOutputIsReplacedOnlyWithForceAndLinksAreNotFollowed) {
    Write("target.txt", "keep");
    const std::set<std::string> withTarget = With(Listing(), {"f.bin"});
    const std::vector<std::pair<std::string, std::function<void()>>> cases = {
        {"regular file", [&] { Write("f.bin", "old"); }},
        {"link to another file", [&] { fs::create_symlink("target.txt", dir / "f.bin"); }},
        {"dangling link", [&] { fs::create_symlink("nowhere", dir / "f.bin"); }},
    };
    for (const auto& [what, setUp] : cases) {
        SCOPED_TRACE(what);
        setUp();
        const fs::file_status statusBefore = fs::symlink_status(dir / "f.bin");
        const ProgramResult refused = Run(PieceNames({1, 2, 3}));
        EXPECT_EQ(refused.status, 3);
        EXPECT_TRUE(Contains(refused.err, "-f")) << refused.err;
        EXPECT_EQ(fs::symlink_status(dir / "f.bin").type(), statusBefore.type());
        if (what == "regular file") {
            EXPECT_EQ(Read("f.bin"), "old");
        }
        EXPECT_EQ(Listing(), withTarget);

        const ProgramResult forced = Run({"-f", "f.001", "f.002", "f.003"});
        EXPECT_EQ(forced.status, 0) << forced.err;
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "f.bin")));
        EXPECT_EQ(Read("f.bin"), original);
        EXPECT_EQ(Read("target.txt"), "keep");
        EXPECT_EQ(Listing(), withTarget);  // "nowhere" not created, no temporary file left
        fs::remove(dir / "f.bin");
    }
}

ino_t Inode(const fs::path& file) {
    struct stat st{};
    ::lstat(file.c_str(), &st);
    return st.st_ino;
}

TEST_F(UnparcelonProgram, RestoreWritesMissingAndRejectedPiecesAgainIdentically) {
    fs::create_directory(dir / "p");
    fs::create_directory(dir / "out");
    for (int k = 1; k <= kTotal; ++k) fs::rename(dir / PieceName(k), dir / "p" / PieceName(k));
    fs::remove(dir / "p/f.001");
    Write("p/f.004", ChangeBodyCharacter(pieces[4], 0));
    Write("p/f.002", ToLf(pieces[2]));  // good, but not as parcelon writes it
    std::map<int, ino_t> goodInodes;
    for (const int k : {3, 5}) goodInodes[k] = Inode(dir / "p" / PieceName(k));

    const ProgramResult r = Run({"--restore", "-d", "out", "p/f.002", "p/f.003", "p/f.004", "p/f.005"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Read("out/f.bin"), original);
    EXPECT_EQ(Read("p/f.001"), pieces[1]);
    EXPECT_EQ(Read("p/f.004"), pieces[4]);
    EXPECT_EQ(Read("p/f.002"), pieces[2]);
    EXPECT_TRUE(Contains(r.out, "Restored p/f.002: it was not in the form parcelon writes")) << r.out;
    EXPECT_TRUE(Contains(r.out, "Restored p/f.001: it was missing")) << r.out;
    for (const auto& [k, inode] : goodInodes) EXPECT_EQ(Inode(dir / "p" / PieceName(k)), inode) << k;
    EXPECT_EQ(Listing(), (std::set<std::string>{"p", "p/f.001", "p/f.002", "p/f.003", "p/f.004", "p/f.005", "out",
                                                "out/f.bin"}));
    const ProgramResult check = Run({"-t", "p/f.001", "p/f.002", "p/f.003", "p/f.004", "p/f.005"});
    EXPECT_EQ(check.status, 0);
    EXPECT_EQ(check.err, "");

    // A link in place of a lost piece is replaced, not followed.
    const ino_t restoredSecond = Inode(dir / "p/f.002");
    Write("target.txt", "keep");
    fs::remove(dir / "p/f.003");
    fs::create_symlink("../target.txt", dir / "p/f.003");
    const ProgramResult overLink = Run({"--restore", "-f", "-d", "out", "p/f.001", "p/f.004", "p/f.005"});
    EXPECT_EQ(overLink.status, 0) << overLink.err;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "p/f.003")));
    EXPECT_EQ(Read("p/f.003"), pieces[3]);
    EXPECT_EQ(Inode(dir / "p/f.002"), restoredSecond);
    EXPECT_FALSE(Contains(overLink.out, "p/f.002")) << overLink.out;  // intact though not named: left alone
    EXPECT_EQ(Read("target.txt"), "keep");
}

// Both ways of making a new file: unnamed where the file system allows, and under a hidden name.
const std::vector<std::pair<std::string, std::function<void()>>> kNewFileWays = {
    {"unnamed", [] {}},
    {"hidden name", [] { ::setenv("PARCELON_TEST_WRITES", "hidden-names", 1); }},
};

// With --restore and without -f, a file of the rebuilt file's name is compared with it: the same
// bytes are left as they are, and the pieces are restored against them.
TEST_F(UnparcelonProgram, RestoreBesideTheSameFileLeavesItAndRestoresThePieces) {
    const std::string fileCrc = pieces[1].substr(pieces[1].find("FILECRC: ") + 9, 8);
    for (const auto& [way, setUp] : kNewFileWays) {
        SCOPED_TRACE(way);
        Write("f.bin", original);
        const ino_t inode = Inode(dir / "f.bin");
        fs::remove(dir / "f.004");
        fs::remove(dir / "f.005");
        const std::set<std::string> before = Listing();
        const ProgramResult r = RunProgram(kUnparcelon, {"--restore", "f.001", "f.002", "f.003"}, dir.path(), setUp);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(Contains(r.out, "\nf.bin: unchanged, 700 bytes, CRC-32 " + fileCrc +
                                        "; the pieces rebuild it byte for byte\nRestored f.004: it was missing\n"
                                        "Restored f.005: it was missing\n"))
            << r.out;
        EXPECT_EQ(Inode(dir / "f.bin"), inode);
        EXPECT_TRUE(Read("f.bin") == original);
        EXPECT_TRUE(Read("f.004") == pieces[4]);
        EXPECT_TRUE(Read("f.005") == pieces[5]);
        EXPECT_EQ(Listing(), With(before, {"f.004", "f.005"}));
    }
}

struct OtherVersionCase {
    std::string what;
    std::function<void(const fs::path&)> make;  // what is at f.bin
    std::string message;                        // the error after "unparcelon: f.bin "
};

// Another file at the rebuilt file's name stops the restore: it stays as it is, no piece is
// written, and the status says that something could not be written.
TEST_F(UnparcelonProgram, RestoreBesideAnotherVersionRestoresNothing) {
    const std::string otherVersion = "exists and is another version than its pieces rebuild; it was kept and no piece "
                                     "was restored (-f replaces it)\n";
    std::string flipped = original;
    flipped[699] = static_cast<char>(flipped[699] ^ 1);
    Write("copy.bin", original);
    const std::vector<OtherVersionCase> cases = {
        {"shorter", [](const fs::path& p) { WriteFile(p, "old"); }, otherVersion},
        {"of the same length", [&](const fs::path& p) { WriteFile(p, flipped); }, otherVersion},
        {"longer", [&](const fs::path& p) { WriteFile(p, original + "x"); }, otherVersion},
        {"a link to the same bytes", [](const fs::path& p) { fs::create_symlink("copy.bin", p); },
         "is a symbolic link, not followed to compare it with the rebuilt file; no piece was restored (-f replaces it)\n"},
    };
    fs::remove(dir / "f.004");
    for (const OtherVersionCase& c : cases) {
        for (const auto& [way, setUp] : kNewFileWays) {
            SCOPED_TRACE(c.what + ", " + way);
            fs::remove(dir / "f.bin");
            c.make(dir / "f.bin");
            const std::string was = fs::is_symlink(dir / "f.bin") ? fs::read_symlink(dir / "f.bin").string() : Read("f.bin");
            const std::set<std::string> before = Listing();
            const ProgramResult r = RunProgram(kUnparcelon, {"--restore", "f.001", "f.002", "f.003"}, dir.path(), setUp);
            EXPECT_EQ(r.status, 3);
            EXPECT_EQ(r.err, "unparcelon: f.bin " + c.message);
            EXPECT_FALSE(Contains(r.out, "Restored")) << r.out;
            EXPECT_EQ(fs::is_symlink(dir / "f.bin") ? fs::read_symlink(dir / "f.bin").string() : Read("f.bin"), was);
            EXPECT_EQ(Listing(), before);
        }
    }
    EXPECT_TRUE(Read("copy.bin") == original);
}

// -f replaces the other version, then restores; -t --restore rebuilds into a file that is never
// named, restores from it, and leaves whatever is at the file's name alone.
TEST_F(UnparcelonProgram, RestoreWithForceReplacesTheFileAndWithTestWritesOnlyThePieces) {
    fs::remove(dir / "f.004");
    Write("f.bin", "old");
    const ProgramResult forced = Run({"-f", "--restore", "f.001", "f.002", "f.003"});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_TRUE(Contains(forced.out, "f.bin: rebuilt, 700 bytes")) << forced.out;
    EXPECT_TRUE(Contains(forced.out, "Restored f.004: it was missing\n")) << forced.out;
    EXPECT_TRUE(Read("f.bin") == original);
    EXPECT_TRUE(Read("f.004") == pieces[4]);

    for (const bool fileThere : {false, true}) {
        for (const auto& [way, setUp] : kNewFileWays) {
            SCOPED_TRACE(std::string(fileThere ? "an old f.bin, " : "no f.bin, ") + way);
            fs::remove(dir / "f.bin");
            if (fileThere) Write("f.bin", "old");
            fs::remove(dir / "f.004");
            fs::remove(dir / "f.005");
            const std::set<std::string> before = Listing();
            const ProgramResult r = RunProgram(kUnparcelon, {"-t", "--restore", "f.001", "f.002", "f.003"}, dir.path(), setUp);
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err, "");
            EXPECT_TRUE(Contains(r.out, "f.bin: correct, 700 bytes")) << r.out;
            EXPECT_TRUE(Contains(r.out, "Restored f.004: it was missing\nRestored f.005: it was missing\n")) << r.out;
            EXPECT_TRUE(Read("f.004") == pieces[4]);
            EXPECT_TRUE(Read("f.005") == pieces[5]);
            if (fileThere) {
                EXPECT_EQ(Read("f.bin"), "old");
            }
            EXPECT_EQ(Listing(), With(before, {"f.004", "f.005"}));  // no f.bin, no temporary file
        }
    }
}

// A FILENAME refused as an output name cannot name restored pieces either: parcelon never writes
// such a header, so there is no original to restore.
TEST_F(UnparcelonProgram, RestoreRefusesPiecesWhoseFileNameIsRefused) {
    for (const std::string fileName : {"", ".."}) {
        SCOPED_TRACE(::testing::PrintToString(fileName));
        for (int k = 1; k <= kTotal; ++k) Write(PieceName(k), SetField(pieces[k], "FILENAME", fileName));
        fs::remove(dir / "f.005");
        const std::set<std::string> before = Listing();
        const ProgramResult r = Run({"--restore", "-o", "named", "f.001", "f.002", "f.003", "f.004"});
        EXPECT_EQ(r.status, 3) << r.err;
        EXPECT_EQ(Read("named"), original);
        EXPECT_EQ(Listing(), With(before, {"named"}));
        fs::remove(dir / "named");
    }
}

TEST_F(UnparcelonProgram, TestOnlyChecksAndWritesNothing) {
    const std::vector<std::pair<std::vector<int>, int>> cases = {{{1, 2, 3, 4, 5}, 0}, {{2, 5}, 2}};
    Write("g.bin", "old");
    fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    const std::set<std::string> before = Listing();
    for (const auto& [numbers, status] : cases) {
        SCOPED_TRACE(::testing::PrintToString(numbers));
        std::vector<std::string> args = PieceNames(numbers);
        args.insert(args.begin(), "-t");
        // In a directory it cannot write to, a run that tried to write would fail with status 3.
        const ProgramResult r = RunProgram(kUnparcelon, args, dir.path(), DropRootPrivileges);
        EXPECT_EQ(r.status, status) << r.err;
        EXPECT_EQ(Listing(), before);
    }
    fs::permissions(dir.path(), fs::perms::owner_write, fs::perm_options::add);
    Write("f.bin", "old");
    const ProgramResult overExisting = Run({"-t", "f.001", "f.002", "f.003"});
    EXPECT_EQ(overExisting.status, 0) << overExisting.err;
    EXPECT_EQ(Read("f.bin"), "old");
}

struct OutputCase {
    std::vector<std::string> options;
    int status;
    std::string written;  // the rebuilt file, or empty
};

TEST_F(UnparcelonProgram, OutputNameAndDirectoryOptions) {
    fs::create_directory(dir / "out");
    const std::vector<OutputCase> cases = {
        {{"-o", "renamed.bin"}, 0, "renamed.bin"},
        {{"--output=renamed.bin"}, 0, "renamed.bin"},
        {{"-d", "out"}, 0, "out/f.bin"},
        {{"--directory=out"}, 0, "out/f.bin"},
        {{"-dout", "-o", "r.bin"}, 0, "out/r.bin"},
        {{"-d", "missing"}, 3, ""},
        {{"-d", "f.001"}, 3, ""},  // not a directory
    };
    const std::set<std::string> before = Listing();
    for (const OutputCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.options));
        std::vector<std::string> args = c.options;
        for (const std::string& name : PieceNames({3, 4, 5})) args.push_back(name);
        const ProgramResult r = Run(args);
        EXPECT_EQ(r.status, c.status) << r.err;
        ExpectOnlyWritten(c.written, before);
    }
}

struct UsageCase {
    std::vector<std::string> args;
    std::string message;  // the first line of standard error
};

// getopt_long's messages start with the program's path and name the argument; unparcelon's own
// start with its name. Either way the hint follows, and nothing is written.
TEST_F(UnparcelonProgram, UsageErrorsNameTheArgumentAndWriteNothing) {
    const std::string getopt = kUnparcelon + ": ";
    const std::vector<UsageCase> cases = {
        {{"--bogus", "f.001"}, getopt + "unrecognized option '--bogus'"},
        {{"-x", "f.001"}, getopt + "invalid option -- 'x'"},
        {{"-tx", "f.001"}, getopt + "invalid option -- 'x'"},
        {{"f.001", "-d"}, getopt + "option requires an argument -- 'd'"},
        {{"f.001", "--output"}, getopt + "option '--output' requires an argument"},
        {{"--force=yes", "f.001"}, getopt + "option '--force' doesn't allow an argument"},
        {{"--fo=yes", "f.001"}, getopt + "option '--force' doesn't allow an argument"},
        {{"--re", "f.001"}, getopt + "option '--re' is ambiguous; possibilities: '--restore' '--recursive'"},
        {{}, "unparcelon: no piece named"},
        {{"-o", "", "f.001"}, "unparcelon: option -o/--output needs a value"},
        {{"--output=", "f.001", "f.002", "f.003"}, "unparcelon: option -o/--output needs a value"},
        {{"--directory=", "f.001", "f.002", "f.003"}, "unparcelon: option -d/--directory needs a value"},
        {{"-j", "65", "f.001", "f.002", "f.003"}, "unparcelon: -j takes a thread count from 0 to 64, not \"65\""},
        {{"-j", "x", "f.001", "f.002", "f.003"}, "unparcelon: -j takes a thread count from 0 to 64, not \"x\""},
        {{"--jobs=-1", "f.001", "f.002", "f.003"}, "unparcelon: -j takes a thread count from 0 to 64, not \"-1\""},
        {{"--jobs=", "f.001", "f.002", "f.003"}, "unparcelon: -j takes a thread count from 0 to 64, not \"\""},
        {{"-j4x", "f.001"}, "unparcelon: -j takes a thread count from 0 to 64, not \"4x\""},
    };
    const std::set<std::string> before = Listing();
    for (const UsageCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const ProgramResult r = Run(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.message + "\nType \"unparcelon --help\" for help.\n");
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(Listing(), before);
    }
    for (const std::string option : {"-h", "--help", "--version", "--he", "--vers"}) {
        const ProgramResult r = Run({option, "f.001", "f.002", "f.003"});
        EXPECT_EQ(r.status, 0) << option;
        EXPECT_NE(r.out, "") << option;
        EXPECT_EQ(Listing(), before) << option;
    }
}

struct OptionCase {
    std::string what;
    std::vector<std::string> args;
    std::string out;      // a part of standard output
    std::string written;  // the rebuilt file, or empty when the run checks only
};

// Options anywhere among the pieces, clusters, values in every form getopt_long takes, and
// unambiguous abbreviations of the long options.
TEST_F(UnparcelonProgram, OptionsAreReadAsGetoptLongReadsThem) {
    fs::create_directory(dir / "out");
    const std::vector<OptionCase> cases = {
        {"after the pieces", {"f.001", "f.002", "f.003", "-t"}, "Checking f.bin", ""},
        {"between the pieces", {"f.001", "-o", "r.bin", "f.002", "f.003"}, "r.bin: rebuilt", "r.bin"},
        {"a cluster", {"-tq", "f.001", "f.002", "f.003"}, "", ""},
        {"a cluster ending in a value", {"-fdout", "f.001", "f.002", "f.003"}, "out/f.bin: rebuilt", "out/f.bin"},
        {"an abbreviation", {"--te", "f.001", "f.002", "f.003"}, "Checking f.bin", ""},
        {"an abbreviation with a value after =", {"--out=r.bin", "f.001", "f.002", "f.003"}, "r.bin: rebuilt", "r.bin"},
        {"an abbreviation with its value after it", {"--dir", "out", "f.001", "f.002", "f.003"}, "out/f.bin: rebuilt",
         "out/f.bin"},
    };
    const std::set<std::string> before = Listing();
    for (const OptionCase& c : cases) {
        SCOPED_TRACE(c.what);
        const ProgramResult r = Run(c.args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        if (c.out.empty()) {
            EXPECT_EQ(r.out, "");
        } else {
            EXPECT_TRUE(Contains(r.out, c.out)) << r.out;
        }
        ExpectOnlyWritten(c.written, before);
    }
}

// "--" ends the options, so that a piece whose name starts with "-" can be named; without it the
// name is read as options.
TEST_F(UnparcelonProgram, DoubleDashEndsTheOptions) {
    fs::rename(dir / "f.001", dir / "-f.001");
    const ProgramResult named = Run({"-t", "--", "-f.001", "f.002", "f.003"});
    EXPECT_EQ(named.status, 0) << named.err;
    EXPECT_TRUE(Contains(named.out, "Checking f.bin from 3 of 3 good pieces")) << named.out;
    EXPECT_FALSE(Exists("f.bin"));

    const ProgramResult asOptions = Run({"-t", "-f.001", "f.002", "f.003"});
    EXPECT_EQ(asOptions.status, 1);
    EXPECT_EQ(asOptions.err, kUnparcelon + ": invalid option -- '.'\nType \"unparcelon --help\" for help.\n");
}

// With POSIXLY_CORRECT set, the options end at the first piece: an option after it is a piece name.
TEST_F(UnparcelonProgram, PosixlyCorrectEndsTheOptionsAtTheFirstPiece) {
    const auto posixlyCorrect = [] { ::setenv("POSIXLY_CORRECT", "1", 1); };
    const ProgramResult before = RunProgram(kUnparcelon, {"-t", "f.001", "f.002", "f.003"}, dir.path(), posixlyCorrect);
    EXPECT_EQ(before.status, 0) << before.err;
    EXPECT_FALSE(Exists("f.bin"));

    const ProgramResult after = RunProgram(kUnparcelon, {"f.001", "f.002", "f.003", "-t"}, dir.path(), posixlyCorrect);
    EXPECT_EQ(after.status, 5);
    EXPECT_EQ(after.err, "unparcelon: -t: cannot be opened\n");
    EXPECT_TRUE(Read("f.bin") == original);
}

// The parser runs again in one process: each run reads its own arguments and the environment anew.
TEST_F(UnparcelonProgram, EachRunInOneProcessParsesItsOwnArguments) {
    const auto run = [](std::vector<std::string> args) {
        args.insert(args.begin(), "unparcelon");
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        return UnparcelonMain(static_cast<int>(args.size()), argv.data());
    };
    const ProgramResult r = RunInChild(
        [&] {
            if (run({"-t", "f.001", "f.002", "f.003"}) != 0 || run({"--bogus", "f.001"}) != 1) return 100;
            if (run({"f.001", "f.002", "f.003"}) != 0) return 101;
            ::setenv("POSIXLY_CORRECT", "1", 1);
            return run({"-o", "g.bin", "f.001", "f.002", "f.003", "-t"});
        },
        dir.path());
    EXPECT_EQ(r.status, 5) << r.err;
    EXPECT_TRUE(Contains(r.out, "Checking f.bin")) << r.out;
    EXPECT_TRUE(Contains(r.err, "unrecognized option '--bogus'")) << r.err;
    EXPECT_TRUE(Contains(r.err, "unparcelon: -t: cannot be opened\n")) << r.err;
    EXPECT_TRUE(Read("f.bin") == original);
    EXPECT_TRUE(Read("g.bin") == original);
}

TEST_F(UnparcelonProgram, EveryThreadCountRebuildsTheSameFile) {
    const std::vector<std::vector<std::string>> counts = {{"-j", "1"}, {"-j4"}, {"-j", "0"}, {"--jobs", "64"}, {"--jobs=4"}};
    for (const std::vector<std::string>& count : counts) {
        SCOPED_TRACE(::testing::PrintToString(count));
        std::vector<std::string> args = count;
        for (const std::string& name : PieceNames({5, 3, 1})) args.push_back(name);
        const ProgramResult r = Run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(Read("f.bin"), original);
        fs::remove(dir / "f.bin");
    }
}

struct FolderCase {
    std::string what;
    std::vector<std::string> args;
    int status;
    std::string out;  // the whole of standard output
    std::string err;  // the whole of standard error
};

// set/ holds pieces 1 and 2, other files, a link to piece 3 and a link to the folder of piece 4;
// set/deep/ holds piece 3. A named folder stands for the regular files directly in it, with -r for
// those below it too; links and special files in it are not followed, and its files without a
// piece are not listed.
TEST_F(UnparcelonProgram, AFolderStandsForTheFilesInIt) {
    fs::create_directories(dir / "set/deep");
    fs::create_directory(dir / "empty");
    fs::rename(dir / "f.001", dir / "set/f.001");
    fs::rename(dir / "f.002", dir / "set/f.002");
    fs::rename(dir / "f.003", dir / "set/deep/f.003");
    fs::create_directory(dir / "outside");
    fs::rename(dir / "f.004", dir / "outside/f.004");
    fs::remove(dir / "f.005");
    fs::create_directory_symlink("../outside", dir / "set/outside");
    Write("set/notes.txt", "just notes\n");
    Write("set/empty.txt", "");
    ASSERT_EQ(::mkfifo((dir / "set/fifo").c_str(), 0600), 0);
    fs::create_symlink("deep/f.003", dir / "set/link.003");
    fs::create_directory_symlink("set", dir / "link-to-set");

    const std::string fileCrc = pieces[1].substr(pieces[1].find("FILECRC: ") + 9, 8);
    const std::string checked =
        "Checking f.bin from 3 of 3 good pieces (5 made)\nf.bin: correct, 700 bytes, CRC-32 " + fileCrc + "\n";
    const std::string tooFew = "unparcelon: f.bin: cannot be rebuilt: 2 good pieces, 3 needed; missing or rejected pieces: 3-5\n";
    const std::vector<FolderCase> cases = {
        {"flat", {"-t", "set"}, 2, "", tooFew},
        {"flat, with a slash", {"-t", "set/"}, 2, "", tooFew},
        {"recursive", {"-t", "-r", "set"}, 0, checked, ""},
        {"recursive, long", {"-t", "--recursive", "set"}, 0, checked, ""},
        {"a named link to a folder", {"-t", "-r", "link-to-set"}, 0, checked, ""},
        {"a named link to a piece", {"-t", "set", "set/link.003"}, 0, checked, ""},
        {"an empty folder", {"-t", "-r", "empty"}, 4, "", "unparcelon: no piece found among the named files\n"},
    };
    for (const FolderCase& c : cases) {
        SCOPED_TRACE(c.what);
        const ProgramResult r = RunProgram(kUnparcelon, c.args, dir.path(), [] { ::alarm(60); });
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
}

// The files of a folder come in the order of their names, whatever order the folder keeps them in;
// a file or folder in it that cannot be read is reported as a named one is.
TEST_F(UnparcelonProgram, AFolderIsReadInNameOrderAndItsUnreadableFilesAreReported) {
    fs::create_directories(dir / "damaged/locked.d");
    const std::vector<std::string> names = {"e.x", "c.x", "a.x", "d.x", "b.x"};
    for (std::size_t i = 0; i < names.size(); ++i)
        Write("damaged/" + names[i], ChangeBodyCharacter(pieces[static_cast<int>(i) + 1], 0));
    const ProgramResult r = Run({"-t", "damaged"});
    EXPECT_EQ(r.status, 2);
    std::string inOrder;
    for (const std::string name : {"a.x", "b.x", "c.x", "d.x", "e.x"})
        inOrder += "unparcelon: damaged/" + name + ": damaged (checksum mismatch)\n";
    EXPECT_TRUE(r.err.starts_with(inOrder)) << r.err;

    for (const std::string& name : names) fs::remove(dir / "damaged" / name);
    Write("damaged/locked.x", pieces[1]);
    ::chmod((dir / "damaged/locked.x").c_str(), 0);
    ::chmod((dir / "damaged/locked.d").c_str(), 0);
    fs::permissions(dir.path(), fs::perms::all);
    const ProgramResult locked = RunProgram(kUnparcelon, {"-t", "-r", "damaged", "f.002", "f.003", "f.004"}, dir.path(),
                                            DropRootPrivileges);
    EXPECT_EQ(locked.status, 5);
    EXPECT_EQ(locked.err, "unparcelon: damaged/locked.d: cannot be opened\nunparcelon: damaged/locked.x: cannot be opened\n");
    EXPECT_TRUE(Contains(locked.out, "f.bin: correct")) << locked.out;
}

TEST_F(UnparcelonProgram, NoPieceAmongTheNamedFiles) {
    Write("notes.txt", "just notes\n");
    Write("empty.001", "");
    fs::create_directory(dir / "notes.d");
    const std::set<std::string> before = Listing();
    // Files skipped are no failure; a named file that cannot be opened is, and comes first.
    const struct {
        std::vector<std::string> args;
        int status;
    } cases[] = {{{"notes.txt"}, 4}, {{"notes.txt", "empty.001"}, 4}, {{"notes.d"}, 4}, {{"missing.001"}, 5},
                 {{"notes.txt", "missing.001"}, 5}};
    for (const auto& [args, status] : cases) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const ProgramResult r = Run(args);
        EXPECT_EQ(r.status, status);
        EXPECT_TRUE(Contains(r.err, "no piece")) << r.err;
        EXPECT_EQ(Listing(), before);
    }
}

}  // namespace
}  // namespace parcelon::test
