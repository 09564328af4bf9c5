// SPDX-License-Identifier: MIT
// LineReader against a plain model of its rules, on texts whose lines fall on every side of the
// buffer's edges and of the bound, read line by line and in runs of whole lines.
#include "parcelon/piece/LineReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "support/ProgramRun.h"

namespace parcelon {
namespace {

// One line as both sides report it: ModelLines fills it from the text, ReadAll from the reader's
// answers, and ExpectSameLines compares the two field by field.
struct ModelLine {
    std::string text;
    bool tooLong = false;
    // False just for a last line that the text leaves without an LF.
    bool hadLineEnd = false;
};

// Split at each LF; one CR before it dropped; longer than the bound: cut there and too long.
std::vector<ModelLine> ModelLines(const std::string& text, std::size_t maxLine) {
    std::vector<ModelLine> lines;
    // A closing LF starts no further line, so "a\n" gives one line and an empty text none.
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t lineFeed = text.find('\n', at);
        const std::size_t end = lineFeed == std::string::npos ? text.size() : lineFeed;
        ModelLine line{text.substr(at, end - at), false, lineFeed != std::string::npos};
        // One byte past the bound is kept because it may be the CR of the line end. With a bound
        // of 10, ten letters and a CR are 11 bytes: not cut here, and whole once the CR is gone.
        // Eleven letters and a CR are 12: cut to 11 here, to 10 below, and too long.
        if (line.text.size() > maxLine + 1) {
            line.text.resize(maxLine + 1);
            line.tooLong = true;
        }
        if (!line.text.empty() && line.text.back() == '\r') line.text.pop_back();
        if (line.text.size() > maxLine) {
            line.text.resize(maxLine);
            line.tooLong = true;
        }
        lines.push_back(line);
        at = end + 1;
    }
    return lines;
}

// Lines of random lengths around the given ones, with LF or CR LF ends, stray CRs and no end at the close.
std::string RandomText(std::mt19937& rng, const std::vector<std::size_t>& lengths, std::size_t bytes) {
    std::string text;
    while (text.size() < bytes) {
        const std::size_t length = lengths[rng() % lengths.size()] + rng() % 3;
        for (std::size_t i = 0; i < length; ++i) text += rng() % 50 == 0 ? '\r' : static_cast<char>('A' + rng() % 26);
        text += rng() % 2 ? "\r\n" : "\n";
    }
    // Half of the texts lose their last 1 to 3 bytes. Losing one byte of a CR LF leaves a lone CR
    // at the close, which the model drops like one before an LF.
    if (rng() % 2) text.resize(text.size() - 1 - rng() % 3);
    return text;
}

// Takes lines through Unread/SkipLines where they are whole short lines of plain letters, else through Next.
std::vector<ModelLine> ReadAll(LineReader& reader, std::size_t maxLine, bool inRuns, std::mt19937& rng) {
    std::vector<ModelLine> lines;
    for (;;) {
        // Both ways of reading alternate at random within one file, so each must go on exactly
        // where the other stopped.
        if (inRuns && rng() % 2) {
            const std::string_view unread = reader.Unread(1 + rng() % 200);
            const std::size_t lineFeed = unread.find('\n');
            // A run hands over raw bytes, so a line qualifies only if Next would return the same
            // text: within the bound, with no CR to drop, and with its LF already in view.
            const bool shortPlainLine = lineFeed != std::string_view::npos && lineFeed <= std::min<std::size_t>(20, maxLine) &&
                                        unread.substr(0, lineFeed).find('\r') == std::string_view::npos;
            if (shortPlainLine) {
                // The count of bytes includes the LF. The view is still read after this call, so
                // SkipLines must leave its bytes in place.
                reader.SkipLines(lineFeed + 1, 1);
                lines.push_back({std::string(unread.substr(0, lineFeed)), false, true});
                EXPECT_EQ(reader.LineNumber(), lines.size());
                continue;
            }
        }
        std::string_view line;
        if (!reader.Next(line)) break;
        lines.push_back({std::string(line), reader.LastTooLong(), reader.LastHadLineEnd()});
        EXPECT_EQ(reader.LineNumber(), lines.size());
    }
    return lines;
}

// The sizes are asserted first because the loop indexes both vectors by the model's size. A failed
// assertion leaves only this function, and the calling test goes on.
void ExpectSameLines(const std::vector<ModelLine>& got, const std::vector<ModelLine>& want, const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].text, want[i].text) << what << ", line " << i;
        EXPECT_EQ(got[i].tooLong, want[i].tooLong) << what << ", line " << i;
        EXPECT_EQ(got[i].hadLineEnd, want[i].hadLineEnd) << what << ", line " << i;
    }
}

TEST(LineReader, ReadsAsTheModelWhereverLinesMeetTheBufferEdgesAndTheBound) {
    test::ScratchDir dir;
    // The fixed seed repeats the same texts in every run. ReadAll draws from the same generator,
    // so an added draw changes all later texts.
    std::mt19937 rng(5);
    struct Shape {
        std::size_t maxLine;
        std::vector<std::size_t> lengths;
        std::size_t bytes;
    };
    // In turn: short lines, lengths around 4096, lines longer than three reads, a bound of 10 met
    // from both sides, and a bound equal to the read size. RandomText adds 0 to 2 to each length.
    const Shape shapes[] = {
        {LineReader::DEFAULT_MAX_LINE, {0, 1, 24, 72, 73}, 3 * LineReader::READ_SIZE},
        {LineReader::DEFAULT_MAX_LINE, {72, 4094, 4095, 4096, 4097, 9000}, 6 * LineReader::READ_SIZE},
        {LineReader::DEFAULT_MAX_LINE, {3 * LineReader::READ_SIZE, 72}, 8 * LineReader::READ_SIZE},
        {10, {0, 9, 10, 11, 12, 40}, 2 * LineReader::READ_SIZE},
        {LineReader::READ_SIZE, {LineReader::READ_SIZE - 1, LineReader::READ_SIZE + 1, 5}, 6 * LineReader::READ_SIZE},
    };
    for (const Shape& shape : shapes) {
        for (int trial = 0; trial < 6; ++trial) {
            const std::string text = RandomText(rng, shape.lengths, shape.bytes);
            test::WriteFile(dir / "lines.txt", text);
            const std::vector<ModelLine> want = ModelLines(text, shape.maxLine);
            for (const bool inRuns : {false, true}) {
                LineReader reader((dir / "lines.txt").string(), shape.maxLine);
                ASSERT_TRUE(reader.IsOpen());
                const std::string what = "bound " + std::to_string(shape.maxLine) + ", trial " + std::to_string(trial);
                ExpectSameLines(ReadAll(reader, shape.maxLine, inRuns, rng), want, what + (inRuns ? ", in runs" : ""));
                // Asked after the last line, since Next returns false at the end whatever the
                // reason.
                EXPECT_FALSE(reader.ReadError());
            }
        }
    }
}

TEST(LineReader, EmptyAndMissingFilesGiveNoLines) {
    test::ScratchDir dir;
    test::WriteFile(dir / "empty.txt", "");
    LineReader empty((dir / "empty.txt").string());
    // The old content shows that a failed Next empties the string rather than leaving it as it
    // was.
    std::string line = "left over";
    EXPECT_FALSE(empty.Next(line));
    EXPECT_TRUE(line.empty());
    EXPECT_TRUE(empty.Unread(10).empty());
    LineReader missing((dir / "missing.txt").string());
    EXPECT_FALSE(missing.IsOpen());
    EXPECT_FALSE(missing.Next(line));
    EXPECT_TRUE(missing.Unread(10).empty());
}

}  // namespace
}  // namespace parcelon
