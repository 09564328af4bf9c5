// SPDX-License-Identifier: MIT
// unparcelon rebuilding a file when every piece is damaged somewhere, by correcting rows.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "parcelon/piece/CorrectingRebuild.h"
#include "parcelon/piece/OutputTally.h"
#include "parcelon/piece/PieceGroups.h"
#include "parcelon/piece/PieceCheck.h"
#include "parcelon/share/Workers.h"
#include "support/ProgramRun.h"

namespace parcelon::test {
namespace {

namespace fs = std::filesystem;

// A piece file as its lines, without their CR LF ends; lines 4 to size - 2 are the data lines.
struct PieceLines {
    std::vector<std::string> lines;

    static PieceLines Read(const fs::path& file) {
        PieceLines piece;
        const std::string text = ReadFile(file);
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t end = text.find("\r\n", at);
            piece.lines.push_back(text.substr(at, end - at));
            at = end + 2;
        }
        return piece;
    }
    void Write(const fs::path& file) const {
        std::string text;
        for (const std::string& line : lines) text += line + "\r\n";
        WriteFile(file, text);
    }
    std::string& Data(std::size_t index) { return lines.at(4 + index); }
    std::size_t DataLines() const { return lines.size() - 5; }
};

enum class Damage { Change, Delete, Insert, NonAlphabet };

void Apply(std::string& line, Damage damage, std::size_t at) {
    switch (damage) {
        case Damage::Change: line[at] = line[at] == 'A' ? 'B' : 'A'; break;  // still Base64: a wrong value
        case Damage::Delete: line.erase(at, 1); break;                       // wrong length: erased
        case Damage::Insert: line.insert(at, "Q"); break;
        case Damage::NonAlphabet: line[at] = '*'; break;
    }
}

class ErrorCorrection : public ::testing::Test {
protected:
    void SetUp() override {
        std::mt19937 rng(77);
        original.resize(1000000);
        for (char& c : original) c = static_cast<char>(rng());
        WriteFile(dir / "big.bin", original);
        // 2089 lines a piece hold 100032 bytes: 10 pieces are needed, 15 written.
        const ProgramResult split = RunProgram(PARCELON_EXE, {"-s", "2089", "big.bin"}, dir.path());
        ASSERT_NE(split.out.find(" into 15 pieces with 10 pieces needed"), std::string::npos) << split.out;
        for (int k = 1; k <= 15; ++k) originals.push_back(ReadFile(Piece(k)));
        fs::rename(dir / "big.bin", dir / "original.bin");
    }
    fs::path Piece(int k) const {
        char name[16];
        std::snprintf(name, sizeof name, "big.%03d", k);
        return dir / name;
    }
    std::vector<std::string> PieceArgs(std::vector<std::string> options = {}) const {
        for (int k = 1; k <= 15; ++k) options.push_back(Piece(k).filename().string());
        return options;
    }
    // Damages piece k in data line `line` at character `at`.
    void DamagePiece(int k, std::size_t line, Damage damage, std::size_t at = 30) {
        PieceLines piece = PieceLines::Read(Piece(k));
        Apply(piece.Data(line), damage, at);
        piece.Write(Piece(k));
    }
    bool OnlyExpectedFiles() const {
        for (const auto& entry : fs::directory_iterator(dir.path()))
            if (entry.path().filename().string().starts_with(".")) return false;
        return true;
    }

    ScratchDir dir;
    std::string original;
    std::vector<std::string> originals;
};

// A last line longer than a full line in every piece is no shape parcelon writes: it is erased in
// each of them and the file cannot be rebuilt. (Decoding it into the room of one line overran the
// block buffer; the fuzz regression last-line-longer-than-a-full-line shows that under ASan.)
TEST_F(ErrorCorrection, ALastLineLongerThanAFullLineInEveryPieceIsErased) {
    for (int k = 1; k <= 15; ++k) {
        PieceLines piece = PieceLines::Read(Piece(k));
        piece.Data(piece.DataLines() - 1) = piece.Data(0) + "AAAAAAAA";  // 80 characters of Base64
        piece.Write(Piece(k));
    }
    const ProgramResult check = RunProgram(UNPARCELON_EXE, PieceArgs({"-t"}), dir.path());
    EXPECT_EQ(check.status, 2) << check.out << check.err;
    EXPECT_NE(check.err.find("big.bin: cannot be rebuilt"), std::string::npos) << check.err;
    EXPECT_TRUE(OnlyExpectedFiles());
}

// Every piece is damaged: in each group of five lines, two pieces carry wrong characters in one line,
// and in another line five pieces lose, gain or garble a character. No row then holds more than two
// wrong or five erased values of the fifteen.
TEST_F(ErrorCorrection, EveryPieceDamagedStillRebuildsExactly) {
    const std::size_t lines = PieceLines::Read(Piece(1)).DataLines();
    ASSERT_GT(lines, 1000u);
    const Damage erasing[] = {Damage::Delete, Damage::Insert, Damage::NonAlphabet};
    for (int k = 1; k <= 15; ++k) {
        const std::size_t band = static_cast<std::size_t>(k) * 60;
        DamagePiece(k, band, Damage::Change, 10 + static_cast<std::size_t>(k));
        DamagePiece(k % 15 + 1, band, Damage::Change, 50);
        for (int e = 0; e < 5; ++e)
            DamagePiece((k + e) % 15 + 1, band + 7, erasing[(k + e) % 3], 5 + static_cast<std::size_t>(e));
    }

    const ProgramResult check = RunProgram(UNPARCELON_EXE, PieceArgs({"-t"}), dir.path());
    EXPECT_EQ(check.status, 0) << check.err;
    for (int k = 1; k <= 15; ++k) {
        const std::string name = Piece(k).filename().string();
        EXPECT_NE(check.err.find(name + ": damaged"), std::string::npos) << name;
        const std::size_t report = check.out.find("  " + name + ": ");
        ASSERT_NE(report, std::string::npos) << check.out;
        EXPECT_NE(check.out.substr(report, check.out.find('\n', report) - report), "  " + name + ": 0 rows erased, 0 rows corrected");
    }
    EXPECT_FALSE(fs::exists(dir / "big.bin"));

    const ProgramResult rebuild = RunProgram(UNPARCELON_EXE, PieceArgs({"--restore"}), dir.path());
    EXPECT_EQ(rebuild.status, 0) << rebuild.err;
    EXPECT_TRUE(ReadFile(dir / "big.bin") == original);
    for (int k = 1; k <= 15; ++k) EXPECT_TRUE(ReadFile(Piece(k)) == originals[static_cast<std::size_t>(k - 1)]) << k;
    EXPECT_TRUE(OnlyExpectedFiles());
}

TEST_F(ErrorCorrection, ErasedPiecesAndMissingPiecesShareTheRedundancy) {
    // Five pieces gone: the ten left are all needed, and erasures in them cannot be made up.
    for (int k = 11; k <= 15; ++k) fs::remove(Piece(k));
    DamagePiece(3, 100, Damage::Delete);
    std::vector<std::string> args;
    for (int k = 1; k <= 10; ++k) args.push_back(Piece(k).filename().string());
    const ProgramResult r = RunProgram(UNPARCELON_EXE, args, dir.path());
    EXPECT_EQ(r.status, 2);
    // Data line 100 holds rows 2698 to 2724, groups of ten 16-bit symbols: about bytes 53960 to 54499
    // of the file, a little less for every escaped word before them.
    const std::string message = "too much damage to correct the rows at bytes ";
    const std::size_t at = r.err.find(message);
    ASSERT_NE(at, std::string::npos) << r.err;
    unsigned long first = 0, last = 0;
    ASSERT_EQ(std::sscanf(r.err.c_str() + at + message.size(), "%lu to %lu", &first, &last), 2);
    EXPECT_NEAR(static_cast<double>(first), 53960, 100);
    EXPECT_EQ(last - first + 1, 540u);
    EXPECT_FALSE(fs::exists(dir / "big.bin"));
    EXPECT_TRUE(OnlyExpectedFiles());
}

TEST_F(ErrorCorrection, TooManyWrongValuesInARowFailsAndWritesNothing) {
    for (int k = 1; k <= 3; ++k) DamagePiece(k, 500, Damage::Change);  // three wrong of fourteen: one too many
    DamagePiece(4, 500, Damage::NonAlphabet);
    for (int k = 5; k <= 10; ++k) DamagePiece(k, 10 * static_cast<std::size_t>(k), Damage::Delete);  // elsewhere
    const ProgramResult r = RunProgram(UNPARCELON_EXE, PieceArgs(), dir.path());
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("cannot be rebuilt: too much damage to correct the rows at bytes "), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "big.bin"));
    EXPECT_TRUE(OnlyExpectedFiles());
}

TEST_F(ErrorCorrection, PieceWithADisagreeingHeaderIsNotUsed) {
    PieceLines piece = PieceLines::Read(Piece(2));
    piece.lines[2] = "PIECENO: 2 NEEDED: 10 TOTAL: 16 ENCODING: BASE64";
    piece.Write(Piece(2));
    const ProgramResult r = RunProgram(UNPARCELON_EXE, PieceArgs(), dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("big.002: does not match the other pieces of big.bin (its header differs)"),
              std::string::npos) << r.err;
    EXPECT_TRUE(ReadFile(dir / "big.bin") == original);
}

// A sink that keeps every byte put into it in a string the test owns.
class StringSink : public BufferedTransformation {
public:
    explicit StringSink(std::string& text) : text(text) {}
    word32 PendingCount() const override { return 0; }
    void PutByte(byte b) override { text.push_back(static_cast<char>(b)); }
    void PutBytes(const byte* data, word16 length) override { text.append(reinterpret_cast<const char*>(data), length); }
    word16 TakeByte(byte&) override { return 0; }
    word16 TakeBytes(byte*, word16) override { return 0; }

private:
    std::string& text;
};

// What one correcting rebuild gave: the bytes, and the damage it counted in each piece.
struct Corrected {
    std::string bytes;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> damage;  // erased and corrected rows per piece
    bool succeeded = false;
};

// 60 of 90 pieces needed, so that one block of lines holds enough rows with wrong values for the
// error decoder to share them out among the workers, and rows with erasures among the first 60
// pieces and the later ones, some with wrong values beside them.
TEST(ErrorCorrectionWorkers, TheRebuildIsTheSameWithAnyWorkerCount) {
    ScratchDir dir;
    std::mt19937 rng(1234);
    std::string original(1000000, '\0');
    for (char& c : original) c = static_cast<char>(rng());
    WriteFile(dir / "wide.bin", original);
    // 353 lines a piece hold 16704 bytes: 60 pieces are needed, 90 written.
    const ProgramResult split = RunProgram(PARCELON_EXE, {"-s", "353", "wide.bin"}, dir.path());
    ASSERT_NE(split.out.find(" into 90 pieces with 60 pieces needed"), std::string::npos) << split.out;
    auto piece = [&](int k) {
        char name[16];
        std::snprintf(name, sizeof name, "wide.%03d", k);
        return dir / name;
    };
    std::vector<PieceLines> pieces;
    for (int k = 1; k <= 90; ++k) pieces.push_back(PieceLines::Read(piece(k)));
    auto damage = [&](int k, std::size_t line, Damage how, std::size_t at) {
        Apply(pieces[static_cast<std::size_t>(k - 1)].Data(line), how, at);
    };
    for (std::size_t line = 64; line < 128; ++line)  // the second block of lines: three wrong values a row
        for (const std::size_t shift : {0u, 31u, 62u}) damage(static_cast<int>((line + shift) % 90 + 1), line, Damage::Change, (line * 5 + shift) % 60 + 2);
    damage(2, 70, Damage::Delete, 10);       // among the first 60 pieces
    damage(61, 75, Damage::Insert, 20);      // among the later ones
    damage(30, 80, Damage::NonAlphabet, 30);
    damage(45, 80, Damage::Delete, 3);       // two erased in one line
    damage(5, 200, Damage::Delete, 8);       // and another block
    damage(6, 200, Damage::Change, 40);
    for (int k = 1; k <= 90; ++k) pieces[static_cast<std::size_t>(k - 1)].Write(piece(k));

    auto rebuild = [&](int workers) {
        WorkerPool pool(workers);
        std::vector<PieceCheck> checks;
        for (int k = 1; k <= 90; ++k) checks.push_back(CheckPiece(piece(k).string()));
        std::vector<PieceGroup> groups = GroupPieces(checks);
        Corrected out;
        if (groups.size() != 1) return out;
        const OutputTally tally;
        const CorrectionResult result =
            CorrectAndJoin(groups.front(), CorrectionCandidates(groups.front()), new StringSink(out.bytes), tally, &pool);
        out.succeeded = result.Succeeded() && result.complete;
        for (const PieceDamage& d : result.pieces) out.damage.emplace_back(d.erasedRows, d.correctedRows);
        return out;
    };
    const Corrected one = rebuild(1), two = rebuild(2), seven = rebuild(7);
    ASSERT_TRUE(one.succeeded);
    EXPECT_TRUE(one.bytes == original);
    ASSERT_EQ(one.damage.size(), 90u);
    EXPECT_EQ(one.damage[1].first, 27u);  // piece 2: one line erased
    EXPECT_GT(one.damage[0].second, 0u);
    EXPECT_TRUE(two.bytes == one.bytes);
    EXPECT_TRUE(seven.bytes == one.bytes);
    EXPECT_EQ(two.damage, one.damage);
    EXPECT_EQ(seven.damage, one.damage);
}

}  // namespace
}  // namespace parcelon::test
