// SPDX-License-Identifier: MIT
// Pieces that came back through the programs text goes through (tools/make-channel-fixtures.sh made
// them): unparcelon finds every piece intact in each and rebuilds the file byte for byte.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include <filesystem>
#include <string>
#include <vector>

#include "support/PieceNames.h"
#include "support/ProgramRun.h"

namespace parcelon::test {
namespace {

namespace fs = std::filesystem;

const fs::path kChannels = fs::path(PARCELON_TEST_FIXTURES) / "channels";

struct ChannelCase {
    std::string channel;   // the fixture's folder: what the pieces went through
    std::string original;  // in originals/
    std::string rebuilt;   // the name the pieces give the file, as UTF-8
};

// Every fixture holds the three pieces of its file, two of which rebuild it.
const std::vector<ChannelCase> kChannelCases = {
    {"pandoc-plain", "notes.txt", "notes.txt"},        // Markdown prose, pandoc -t plain: header reflowed
    {"w3m-dump", "notes.txt", "notes.txt"},            // a web page read back by w3m: lines of 80 columns
    {"pdf-pages", "report.txt", "report.txt"},         // enscript, ps2pdf, pdftotext: form feeds, page headers
    {"fmt", "notes.txt", "notes.txt"},                 // fmt: header lines joined, end line glued
    {"fold-40", "notes.txt", "notes.txt"},             // fold -w 40: every line cut in two
    {"two-blanks-fmt", "my-notes.txt", "my  notes.txt"},  // fmt keeps the two blanks of the name
    {"utf16le", "Pruefung.txt", "Pr\u00fcfung.txt"},  // iconv -t UTF-16LE with a byte-order mark
    {"utf16be", "notes.txt", "notes.txt"},             // iconv -t UTF-16BE with a byte-order mark
    {"prefix-hash", "notes.txt", "notes.txt"},         // "# " before every line, as in a configuration file
    {"prefix-slashes", "notes.txt", "notes.txt"},      // "// ", a C++ comment
    {"prefix-semicolon", "notes.txt", "notes.txt"},    // "; ", an INI file's comment
    {"prefix-dashes", "notes.txt", "notes.txt"},       // "-- ", an SQL comment
    {"prefix-star", "notes.txt", "notes.txt"},         // " * " inside a C comment block
    {"json-string", "notes.txt", "notes.txt"},         // a JSON chat export: the piece in one string, \r\n escapes
    {"html-source", "notes.txt", "notes.txt"},         // an HTML code block: &lt; and &gt;
    {"pandoc-html", "notes.txt", "notes.txt"},         // pandoc -t html: tags, entities, reflowed prose
    {"html-mail", "notes.txt", "notes.txt"},           // a mail whose one part is text/html, in base64
    {"latin1-mail", "Pruefung.txt", "Pr\u00fcfung.txt"},  // charset=iso-8859-1: the name recoded to Latin-1
    {"pdf-header-break", "notes.txt", "notes.txt"},    // printed to PDF: page breaks inside two headers
    {"one-line", "report.txt", "report.txt"},          // three pieces pasted onto one line of 22 KiB
    {"html-one-line-mail", "report.txt", "report.txt"},  // an HTML-only mail whose HTML is one line of 30 KiB
    {"w3m-short-last", "short.txt", "short.txt"},      // w3m at 80 columns: the last data line joined to the one before
};

class ChannelFixture : public ::testing::TestWithParam<ChannelCase> {};

TEST_P(ChannelFixture, EveryPieceIsFoundIntactAndTheFileRebuilt) {
    const ChannelCase& c = GetParam();
    ScratchDir dir;
    const ProgramResult r = RunProgram(UNPARCELON_EXE, {"-d", dir.path().string(), (kChannels / c.channel).string()}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(Contains(r.out, " from 2 of 3 good pieces (3 made)\n")) << r.out;
    ASSERT_TRUE(fs::exists(dir / c.rebuilt)) << r.out;
    EXPECT_EQ(ReadFile(dir / c.rebuilt), ReadFile(kChannels / "originals" / c.original));
}

INSTANTIATE_TEST_SUITE_P(Channels, ChannelFixture, ::testing::ValuesIn(kChannelCases),
                         [](const ::testing::TestParamInfo<ChannelCase>& info) {
                             std::string name = info.param.channel;
                             std::erase(name, '-');
                             return name;
                         });

// What a program printed goes straight into unparcelon -, as from a pipe: the printout read back
// from PDF, and a Windows text.
TEST(ChannelFixtures, AChannelsTextOnStandardInputRebuildsTheFile) {
    for (const ChannelCase& c : {ChannelCase{"pdf-pages", "report.txt", "report.txt"}, ChannelCase{"utf16be", "notes.txt", "notes.txt"}}) {
        SCOPED_TRACE(c.channel);
        ScratchDir dir;
        const fs::path text = *fs::directory_iterator(kChannels / c.channel);
        const ProgramResult r = RunProgram(UNPARCELON_EXE, {"-"}, dir.path(), [&] {
            const int fd = ::open(text.c_str(), O_RDONLY);
            if (fd < 0 || ::dup2(fd, STDIN_FILENO) < 0) std::_Exit(125);
        });
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(Contains(r.out, " from 2 of 3 good pieces (3 made)\n")) << r.out;
        EXPECT_EQ(ReadFile(dir / c.rebuilt), ReadFile(kChannels / "originals" / c.original));
    }
}

// Reflowed prose makes one blank of two in FILENAME, as HTML and Markdown renderers do: the file is
// rebuilt under the name with one blank, and -o gives it back its own.
TEST(ChannelFixtures, ANameWithTwoBlanksComesBackWithOneAndMinusORepairsIt) {
    ScratchDir dir;
    const std::string pieces = (kChannels / "two-blanks-pandoc").string();
    const ProgramResult reflowed = RunProgram(UNPARCELON_EXE, {pieces}, dir.path());
    EXPECT_EQ(reflowed.status, 0) << reflowed.err;
    EXPECT_TRUE(Contains(reflowed.out, "my notes.txt: rebuilt, 1200 bytes")) << reflowed.out;
    EXPECT_TRUE(fs::exists(dir / "my notes.txt"));

    const ProgramResult repaired = RunProgram(UNPARCELON_EXE, {"-o", "my  notes.txt", pieces}, dir.path());
    EXPECT_EQ(repaired.status, 0) << repaired.err;
    EXPECT_EQ(ReadFile(dir / "my  notes.txt"), ReadFile(kChannels / "originals" / "my-notes.txt"));
}

}  // namespace
}  // namespace parcelon::test
