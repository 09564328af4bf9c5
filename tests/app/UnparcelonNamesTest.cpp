// SPDX-License-Identifier: MIT
// The names unparcelon shows, from piece headers and from the command line, run as a user runs
// it: no byte of them acts on the terminal, and the JSON report holds them as JSON escapes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/PieceFileFixtures.h"
#include "support/PieceNames.h"
#include "support/ProgramRun.h"

namespace parcelon::test {
namespace {

namespace fs = std::filesystem;

// A FILENAME made to forge a result line on a terminal: the carriage return takes the cursor back
// and ESC [ K blanks the rest of the line.
const std::string kForgedName = "a\rn.bin: rebuilt, 20000 bytes\x1b[K";
const std::string kForgedShown = "a\\x0Dn.bin: rebuilt, 20000 bytes\\x1B[K";
// A piece file whose own name holds ESC and a byte that is not UTF-8.
const std::string kPieceFile = "p\x1b[2J\xff.001";
const std::string kPieceFileShown = "p\\x1B[2J\\xFF.001";

std::string WithFileName(std::string piece, const std::string& name) {
    const std::string field = "FILENAME: notes.txt";
    return piece.replace(piece.find(field), field.size(), "FILENAME: " + name);
}

// Only line feeds end the lines; nothing else below 0x20, no DEL and no stray byte.
bool OnlyPrintable(const std::string& text) {
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if ((b < 0x20 && b != '\n') || b == 0x7F || b == 0xFF) return false;
    }
    return true;
}

TEST(UnparcelonNames, ControlBytesOfNamesAreShownEscapedAndTheNameIsStillRefused) {
    const struct {
        const char* label;
        std::vector<std::string> args;
        int status;
        std::string shown;  // in the output of the run
    } cases[] = {
        {"the rebuild", {kPieceFile}, 3,
         "unparcelon: refusing the file name \"" + kForgedShown + "\" from the pieces; give a name with -o\n"},
        {"the restore", {"--restore", "-o", "out.bin", kPieceFile}, 3,
         "unparcelon: refusing the file name \"" + kForgedShown + "\" from the pieces; its pieces cannot be restored\n"},
        {"with -o", {"-t", "-o", "out.bin", kPieceFile}, 0, "out.bin: correct, 9 bytes, CRC-32 2639F4CB\n"},
        {"a named file that is missing", {"-t", "-o", "out.bin", kPieceFile, "m\x1b]0;title\x07"}, 5,
         "unparcelon: m\\x1B]0;title\\x07: cannot be opened\n"},
        {"the JSON report", {"--json", "-t", kPieceFile}, 3,
         "{\"file_name\":\"a\\rn.bin: rebuilt, 20000 bytes\\u001b[K\""},
        {"the JSON report's pieces", {"--json", "-t", kPieceFile}, 3, "\"file\":\"p\\u001b[2J\\u00ff.001\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchDir dir;
        WriteFile(dir / kPieceFile, WithFileName(kNotesPiece1, kForgedName));
        const ProgramResult r = RunProgram(UNPARCELON_EXE, c.args, dir.path());
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_TRUE(Contains(r.out + r.err, c.shown)) << r.out << r.err;
        EXPECT_TRUE(OnlyPrintable(r.out)) << r.out;
        EXPECT_TRUE(OnlyPrintable(r.err)) << r.err;
        for (const auto& entry : fs::directory_iterator(dir.path()))
            EXPECT_TRUE(entry.path().filename() == kPieceFile || entry.path().filename() == "out.bin")
                << "written: " << entry.path().filename();
    }
}

}  // namespace
}  // namespace parcelon::test
