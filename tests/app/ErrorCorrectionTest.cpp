// SPDX-License-Identifier: MIT
// unparcelon rebuilding a file when every piece is damaged somewhere, by correcting rows.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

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

}  // namespace
}  // namespace parcelon::test
