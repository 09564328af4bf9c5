// SPDX-License-Identifier: MIT
// unparcelon --json: the real program's standard output read as JSON lines and checked field by
// field, for a clean rebuild, a corrected one, a failed one, a check, a refused output and a run
// over several files; everything meant for people goes to standard error.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/PrintFormPdf.h"
#include "support/JsonReader.h"
#include "support/PieceNames.h"
#include "support/ProgramRun.h"

namespace parcelon::test {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kFields{"file_name", "file_crc", "needed", "total", "verdict", "reason", "size",
                                       "output", "good", "damaged", "rejected", "copies", "unchecked", "missing",
                                       "row_correction", "restored", "restore_errors", "pages", "print"};

// The lines of text, each with its line end removed; false when the text does not end a line.
bool SplitLines(const std::string& text, std::vector<std::string>& lines) {
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        if (end == std::string::npos) return false;
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return true;
}

// Every line of standard output as a JSON object with exactly the documented fields.
std::vector<JsonValue> JsonLines(const std::string& out) {
    std::vector<std::string> lines;
    EXPECT_TRUE(SplitLines(out, lines)) << "the last line is not ended: " << out;
    std::vector<JsonValue> objects;
    for (const std::string& line : lines) {
        objects.push_back(ParseJson(line));
        EXPECT_EQ(objects.back().Keys(), kFields) << line;
    }
    return objects;
}

std::vector<std::uint64_t> Numbers(const JsonValue& pieces) {
    std::vector<std::uint64_t> numbers;
    for (const JsonValue& piece : pieces.elements)
        numbers.push_back(piece.kind == JsonValue::Kind::Object ? piece["number"].Unsigned() : piece.Unsigned());
    return numbers;
}

using Numbers_ = std::vector<std::uint64_t>;

// Replaces a character of data line `line` (from 1): by one outside Base64, which erases the line's
// rows in the piece, or by another Base64 character, which makes one of its values wrong.
std::string DamageDataLine(std::string piece, int line, bool erase) {
    std::size_t at = 0;
    for (int i = 0; i < 4 + line - 1; ++i) at = piece.find('\n', at) + 1;
    char& c = piece[at + 10];
    c = erase ? '*' : c == 'A' ? 'B' : 'A';
    return piece;
}

class UnparcelonJson : public ::testing::Test {
protected:
    // Splits 700 bytes named name into pieces of 10 lines, 3 of them needed.
    void Split(const std::string& name, const std::vector<std::string>& options = {}) {
        original = RandomBytes(700, 3);
        WriteFile(dir / name, original);
        std::vector<std::string> args{"-s", "10"};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(name);
        ASSERT_EQ(RunProgram(PARCELON_EXE, args, dir.path()).status, 0);
        fs::rename(dir / name, dir / "original.bin");
        const std::string piece = ReadFile(dir / (name.substr(0, name.find('.')) + ".001"));
        crc = piece.substr(piece.find("FILECRC: ") + 9, 8);
    }
    ProgramResult Run(std::vector<std::string> args) {
        args.insert(args.begin(), "--json");
        return RunProgram(UNPARCELON_EXE, args, dir.path());
    }

    ScratchDir dir;
    std::string original, crc;
};

TEST_F(UnparcelonJson, ACleanRebuildGivesOneObjectAndThePeopleLinesGoToStandardError) {
    Split("f.bin");
    const ProgramResult r = Run(PieceNames({1, 2, 3, 4, 5}));
    EXPECT_EQ(r.status, 0);
    const std::vector<JsonValue> files = JsonLines(r.out);
    ASSERT_EQ(files.size(), 1u) << r.out;
    const JsonValue& f = files[0];
    EXPECT_EQ(f["file_name"].String(), "f.bin");
    EXPECT_EQ(f["file_crc"].String(), crc);
    EXPECT_EQ(f["needed"].Unsigned(), 3u);
    EXPECT_EQ(f["total"].Unsigned(), 5u);
    EXPECT_EQ(f["verdict"].String(), "rebuilt");
    EXPECT_TRUE(f["reason"].IsNull());
    EXPECT_EQ(f["size"].Unsigned(), 700u);
    EXPECT_EQ(f["output"].String(), "f.bin");
    EXPECT_EQ(Numbers(f["good"]), (Numbers_{1, 2, 3, 4, 5}));
    for (const JsonValue& piece : f["good"].elements) {
        EXPECT_EQ(piece["file"].String(), PieceName(static_cast<int>(piece["number"].Unsigned())));
        EXPECT_TRUE(piece["rows_erased"].IsNull());
        EXPECT_TRUE(piece["rows_corrected"].IsNull());
    }
    for (const char* empty : {"damaged", "rejected", "unchecked", "missing", "restored", "restore_errors", "pages"})
        EXPECT_EQ(f[empty].Size(), 0u) << empty;
    EXPECT_TRUE(f["print"].IsNull());
    EXPECT_EQ(f["copies"].Unsigned(), 0u);
    EXPECT_FALSE(f["row_correction"].Bool());
    EXPECT_EQ(r.err, "Rebuilding f.bin from 3 of 5 good pieces (5 made)\nf.bin: rebuilt, 700 bytes, CRC-32 " + crc + "\n");
    EXPECT_EQ(ReadFile(dir / "f.bin"), original);
}

// Piece 1 lost, a line of piece 2 unreadable, one value wrong in each of pieces 3 and 4: only 5 and
// 6 are intact, and the rows are corrected.
TEST_F(UnparcelonJson, ACorrectedRebuildNamesTheMissingAndDamagedPiecesWithTheirRows) {
    Split("f.bin", {"-r", "100"});  // 3 needed, 6 made
    fs::remove(dir / "f.001");
    WriteFile(dir / "f.002", DamageDataLine(ReadFile(dir / "f.002"), 2, true));
    WriteFile(dir / "f.003", DamageDataLine(ReadFile(dir / "f.003"), 3, false));
    WriteFile(dir / "f.004", DamageDataLine(ReadFile(dir / "f.004"), 4, false));
    const ProgramResult r = Run(PieceNames({2, 3, 4, 5, 6}));
    EXPECT_EQ(r.status, 0) << r.err;
    const std::vector<JsonValue> files = JsonLines(r.out);
    ASSERT_EQ(files.size(), 1u) << r.out;
    const JsonValue& f = files[0];
    EXPECT_EQ(f["verdict"].String(), "rebuilt");
    EXPECT_EQ(f["size"].Unsigned(), 700u);
    EXPECT_TRUE(f["row_correction"].Bool());
    EXPECT_EQ(Numbers(f["missing"]), (Numbers_{1}));
    EXPECT_EQ(Numbers(f["good"]), (Numbers_{5, 6}));
    for (const JsonValue& piece : f["good"].elements) {
        EXPECT_EQ(piece["rows_erased"].Unsigned(), 0u);
        EXPECT_EQ(piece["rows_corrected"].Unsigned(), 0u);
    }
    ASSERT_EQ(Numbers(f["damaged"]), (Numbers_{2, 3, 4}));
    const JsonValue& erased = f["damaged"][0];
    EXPECT_EQ(erased["file"].String(), "f.002");
    EXPECT_EQ(erased["reason"].String(), "damaged (a data line is not valid Base64)");
    EXPECT_EQ(erased["rows_erased"].Unsigned(), 27u);  // a line of 54 bytes
    EXPECT_EQ(erased["rows_corrected"].Unsigned(), 0u);
    for (const std::size_t wrong : {1u, 2u}) {
        const JsonValue& piece = f["damaged"][wrong];
        EXPECT_EQ(piece["reason"].String(), "damaged (checksum mismatch)");
        EXPECT_EQ(piece["rows_erased"].Unsigned(), 0u);
        // A changed character holds bits of one or two words.
        EXPECT_GE(piece["rows_corrected"].Unsigned(), 1u);
        EXPECT_LE(piece["rows_corrected"].Unsigned(), 2u);
    }
    // The same counts as the lines for people.
    for (const JsonValue& piece : f["damaged"].elements) {
        const std::uint64_t corrected = piece["rows_corrected"].Unsigned();
        const std::string line = "  " + piece["file"].String() + ": " + std::to_string(piece["rows_erased"].Unsigned()) +
                                 " rows erased, " + std::to_string(corrected) + (corrected == 1 ? " row" : " rows") +
                                 " corrected\n";
        EXPECT_TRUE(Contains(r.err, line)) << line << " in " << r.err;
    }
    EXPECT_EQ(ReadFile(dir / "f.bin"), original);
}

TEST_F(UnparcelonJson, TooFewPiecesFailWithTheReasonAndTheMissingNumbers) {
    Split("f.bin");
    const ProgramResult r = Run(PieceNames({1, 2}));
    EXPECT_EQ(r.status, 2);
    const std::vector<JsonValue> files = JsonLines(r.out);
    ASSERT_EQ(files.size(), 1u) << r.out;
    const JsonValue& f = files[0];
    EXPECT_EQ(f["verdict"].String(), "failed");
    EXPECT_EQ(f["reason"].String(), "f.bin: cannot be rebuilt: 2 good pieces, 3 needed; missing or rejected pieces: 3-5");
    EXPECT_TRUE(f["size"].IsNull());
    EXPECT_TRUE(f["output"].IsNull());
    EXPECT_EQ(Numbers(f["good"]), (Numbers_{1, 2}));
    EXPECT_EQ(Numbers(f["missing"]), (Numbers_{3, 4, 5}));
    EXPECT_EQ(r.err, "unparcelon: " + f["reason"].String() + "\n");
    EXPECT_FALSE(fs::exists(dir / "f.bin"));
}

TEST_F(UnparcelonJson, ACheckIsVerifiedAndWritesNoFile) {
    Split("f.bin");
    const ProgramResult r = Run({"-t", "f.002", "f.004", "f.005"});
    EXPECT_EQ(r.status, 0);
    const std::vector<JsonValue> files = JsonLines(r.out);
    ASSERT_EQ(files.size(), 1u) << r.out;
    EXPECT_EQ(files[0]["verdict"].String(), "verified");
    EXPECT_TRUE(files[0]["reason"].IsNull());
    EXPECT_EQ(files[0]["size"].Unsigned(), 700u);
    EXPECT_TRUE(files[0]["output"].IsNull());
    EXPECT_EQ(Numbers(files[0]["good"]), (Numbers_{2, 4, 5}));
    EXPECT_EQ(Numbers(files[0]["missing"]), (Numbers_{1, 3}));
    EXPECT_TRUE(Contains(r.err, "f.bin: correct, 700 bytes")) << r.err;
    EXPECT_FALSE(fs::exists(dir / "f.bin"));
}

// The output is refused before any piece is read: the pieces that would have been joined are
// named as unchecked, the spare ones were checked first.
TEST_F(UnparcelonJson, AnExistingOutputIsNotWrittenAndItsPiecesAreLeftUnchecked) {
    Split("f.bin");
    WriteFile(dir / "f.bin", "mine");
    const ProgramResult r = Run(PieceNames({1, 2, 3, 4, 5}));
    EXPECT_EQ(r.status, 3);
    const std::vector<JsonValue> files = JsonLines(r.out);
    ASSERT_EQ(files.size(), 1u) << r.out;
    EXPECT_EQ(files[0]["verdict"].String(), "not written");
    EXPECT_EQ(files[0]["reason"].String(), "f.bin exists; use -f to replace it");
    EXPECT_TRUE(files[0]["output"].IsNull());
    EXPECT_EQ(Numbers(files[0]["unchecked"]), (Numbers_{1, 2, 3}));
    EXPECT_EQ(Numbers(files[0]["good"]), (Numbers_{4, 5}));
    EXPECT_EQ(ReadFile(dir / "f.bin"), "mine");
}

// --restore beside an existing file: the same bytes are verified and the missing piece restored
// (f.005, not named but in place, is left alone); another version is not written, and nothing is
// restored.
TEST_F(UnparcelonJson, RestoreBesideAnExistingFileIsVerifiedOnlyWhenItHoldsTheSameBytes) {
    Split("f.bin");
    fs::remove(dir / "f.002");
    fs::copy_file(dir / "original.bin", dir / "f.bin");
    const ProgramResult same = Run({"--restore", "f.001", "f.003", "f.004"});
    EXPECT_EQ(same.status, 0) << same.err;
    std::vector<JsonValue> files = JsonLines(same.out);
    ASSERT_EQ(files.size(), 1u) << same.out;
    EXPECT_EQ(files[0]["verdict"].String(), "verified");
    EXPECT_EQ(files[0]["output"].String(), "f.bin");
    EXPECT_EQ(Numbers(files[0]["restored"]), (Numbers_{2}));
    EXPECT_TRUE(fs::exists(dir / "f.002"));

    fs::remove(dir / "f.002");
    WriteFile(dir / "f.bin", "another version");
    const ProgramResult other = Run({"--restore", "f.001", "f.003", "f.004"});
    EXPECT_EQ(other.status, 3);
    files = JsonLines(other.out);
    ASSERT_EQ(files.size(), 1u) << other.out;
    EXPECT_EQ(files[0]["verdict"].String(), "not written");
    EXPECT_TRUE(Contains(files[0]["reason"].String(), "another version than its pieces rebuild")) << other.out;
    EXPECT_EQ(files[0]["restored"].Size(), 0u);
    EXPECT_FALSE(fs::exists(dir / "f.002"));
    EXPECT_EQ(ReadFile(dir / "f.bin"), "another version");
}

// Two files, a text file that holds no piece, a second copy of a piece and --restore: standard output
// holds one object for each file and nothing else.
TEST_F(UnparcelonJson, StandardOutputHoldsOnlyOneObjectPerFile) {
    Split("f.bin");
    WriteFile(dir / "g.txt", "another file");
    ASSERT_EQ(RunProgram(PARCELON_EXE, {"g.txt"}, dir.path()).status, 0);  // g.001 and g.002, 1 needed
    fs::remove(dir / "g.txt");
    fs::remove(dir / "g.001");
    fs::remove(dir / "f.005");
    fs::copy_file(dir / "f.003", dir / "f.003.copy");
    WriteFile(dir / "notes.txt", "no piece here\n");
    const ProgramResult r = Run({"--restore", "f.001", "f.002", "f.003", "f.004", "f.003.copy", "notes.txt", "g.002"});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::vector<JsonValue> files = JsonLines(r.out);
    ASSERT_EQ(files.size(), 2u) << r.out;

    const JsonValue& f = files[0]["file_name"].String() == "f.bin" ? files[0] : files[1];
    const JsonValue& g = &f == &files[0] ? files[1] : files[0];
    EXPECT_EQ(f["verdict"].String(), "rebuilt");
    EXPECT_EQ(f["rejected"].Size(), 0u) << "a copy is counted, not rejected";
    EXPECT_EQ(f["copies"].Unsigned(), 1u);
    EXPECT_EQ(g["copies"].Unsigned(), 0u);
    EXPECT_EQ(Numbers(f["missing"]), (Numbers_{5}));
    ASSERT_EQ(f["restored"].Size(), 1u);
    EXPECT_EQ(f["restored"][0]["number"].Unsigned(), 5u);
    EXPECT_EQ(f["restored"][0]["file"].String(), "f.005");
    EXPECT_EQ(f["restored"][0]["reason"].String(), "missing");

    EXPECT_EQ(g["file_name"].String(), "g.txt");
    EXPECT_EQ(g["verdict"].String(), "rebuilt");
    EXPECT_EQ(Numbers(g["restored"]), (Numbers_{1}));
    for (const char* line : {"notes.txt: not a piece, skipped\n", "1 copy of a piece already read was passed over\n",
                             "Restored f.005: it was missing\n", "Restored g.001: it was missing\n"})
        EXPECT_TRUE(Contains(r.err, line)) << line << " in " << r.err;
}

// Copies of a piece, in other files or twice in one, count once in the file's object, as on the
// console's one line; none is listed as rejected.
TEST_F(UnparcelonJson, CopiesOfPiecesAreCountedNotRejected) {
    Split("f.bin");
    fs::copy_file(dir / "f.003", dir / "f.003.copy");
    const std::string four = ReadFile(dir / "f.004");
    WriteFile(dir / "twice.eml", "From: a@example.org\nSubject: again\n\n" + four + "\n-- \nand once more:\n" + four);
    for (const std::vector<std::string>& args : {std::vector<std::string>{"f.001", "f.003", "f.003.copy", "f.004", "twice.eml"},
                                                 {"-t", "twice.eml", "f.003", "f.003.copy", "f.005"}}) {
        SCOPED_TRACE(args.front());
        const ProgramResult r = Run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        const std::vector<JsonValue> files = JsonLines(r.out);
        ASSERT_EQ(files.size(), 1u) << r.out;
        const std::uint64_t copies = args.front() == "-t" ? 2 : 3;
        EXPECT_EQ(files[0]["copies"].Unsigned(), copies);
        EXPECT_EQ(files[0]["rejected"].Size(), 0u);
        EXPECT_EQ(Numbers(files[0]["good"]), (args.front() == "-t" ? Numbers_{3, 4, 5} : Numbers_{1, 3, 4}));
        EXPECT_TRUE(Contains(r.err, std::to_string(copies) + " copies of pieces already read were passed over\n")) << r.err;
    }
}

// A name that is not UTF-8 is still valid JSON: its stray byte as the character of its Latin-1 value.
TEST_F(UnparcelonJson, ANameThatIsNotUtf8IsWrittenByteForByteAsLatin1) {
    Split("caf\xE9.bin");
    fs::rename(dir / "caf\xE9.001", dir / "f.001");
    const ProgramResult r = Run({"-t", "f.001", "caf\xE9.002", "caf\xE9.003"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Contains(r.out, R"("file_name":"caf\u00e9.bin")")) << r.out;
    const std::vector<JsonValue> files = JsonLines(r.out);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0]["file_name"].String(), "caf\xC3\xA9.bin");
    EXPECT_EQ(files[0]["good"][1]["file"].String(), "caf\xC3\xA9.002");
}

// --print: the line of each verified file tells of the print forms that went into the PDF, which is
// written once every file is done; a file that fails has none.
TEST_F(UnparcelonJson, ThePrintedFormsOfEachVerifiedFileAreTold) {
    if (!CanWritePdf()) GTEST_SKIP() << "built without cairo";
    Split("f.bin");
    WriteFile(dir / "g.bin", RandomBytes(700, 4));
    ASSERT_EQ(RunProgram(PARCELON_EXE, {"-s", "10", "g.bin"}, dir.path()).status, 0);
    const ProgramResult r = Run({"--print", "out.pdf", "f.001", "f.002", "f.003", "g.001", "g.002"});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_TRUE(ReadFile(dir / "out.pdf").starts_with("%PDF-"));
    const std::vector<JsonValue> files = JsonLines(r.out);
    ASSERT_EQ(files.size(), 2u) << r.out;
    for (const JsonValue& f : files) {
        if (f["file_name"].String() == "g.bin") {
            EXPECT_EQ(f["verdict"].String(), "failed");
            EXPECT_TRUE(f["print"].IsNull());
            continue;
        }
        EXPECT_EQ(f["verdict"].String(), "verified");
        EXPECT_EQ(f["print"]["file"].String(), "out.pdf");
        EXPECT_EQ(f["print"]["pieces"].Unsigned(), 5u);  // every piece, from the 3 given
        EXPECT_EQ(f["print"]["pages"].Unsigned(), 5u);   // a page each
    }
    EXPECT_NE(r.err.find("Printed the 5 pieces of f.bin into out.pdf (5 pages)"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace parcelon::test
