// SPDX-License-Identifier: MIT
// ProgressLine: the text of the line, how often it is drawn by its clock, and that each drawing and
// the clearing blank out what the one before left on the terminal.
#include "app/ProgressLine.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace parcelon::test {
namespace {

using namespace std::chrono_literals;

// One call of ProgressLine::Text with the exact line it must give. At 1'000'000 bytes to the MB,
// 50'000'000 bytes in 5s are 10.0 MB/s, and the other 50'000'000 then need 0:05.
struct TextCase {
    const char* what;
    std::string name;
    // done may pass expected, and expected may be 0; both must show 100% and 0:00 left.
    std::uint64_t done, expected;
    std::chrono::nanoseconds elapsed;
    std::size_t width;
    std::string text;
};

TEST(ProgressLine, TextShowsNameShareSpeedAndTimeLeftWithinTheWidth) {
    // The text after the name takes 27 bytes in the 50% case, so a width of 40 leaves 13: "..."
    // and the last 10 bytes, "report.pdf".
    const std::string longName = "folder/" + std::string(60, 'n') + "/report.pdf";
    const std::vector<TextCase> cases{
        {"half way", "f.bin", 50'000'000, 100'000'000, 5s, 79, "f.bin  50%  10.0 MB/s  0:05 left"},
        {"nothing yet", "f.bin", 0, 100, 0s, 79, "f.bin  0%  -- MB/s  --:-- left"},
        {"hours left", "f.bin", 1'000'000, 100'000'000, 60s, 79, "f.bin  1%  0.0 MB/s  1:39:00 left"},
        {"minutes left", "f.bin", 10'000'000, 100'000'000, 10s, 79, "f.bin  10%  1.0 MB/s  1:30 left"},
        {"past the estimate", "f.bin", 120, 100, 1s, 79, "f.bin  100%  0.0 MB/s  0:00 left"},
        {"no estimate", "f.bin", 5, 0, 1s, 79, "f.bin  100%  0.0 MB/s  0:00 left"},
        {"long name keeps its end", longName, 50'000'000, 100'000'000, 5s, 40, "...report.pdf  50%  10.0 MB/s  0:05 left"},
        {"too narrow for a name", "f.bin", 50'000'000, 100'000'000, 5s, 12, "50%  10.0 MB"},
        {"not cut in a character", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9.bin", 50'000'000, 100'000'000, 5s, 37,
         "...\xC3\xA9.bin  50%  10.0 MB/s  0:05 left"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = ProgressLine::Text(c.name, c.done, c.expected, c.elapsed, c.width);
        EXPECT_EQ(text, c.text);
        // Width counts bytes. In the two-byte character case 10 are left for the name, 7 after the
        // dots; ".bin" and one whole character use 6, so the line ends at 36 of 37.
        EXPECT_LE(text.size(), c.width);
    }
}

// A clock the test moves by hand.
struct ManualClock {
    SteadyTime now{};
    SteadyClock Clock() {
        // The returned clock points back to this object, which must outlive the ProgressLine and
        // stay where it is.
        return [this] { return now; };
    }
};

TEST(ProgressLine, DrawsAtOnceThenAtMostOncePerInterval) {
    ManualClock clock;
    std::ostringstream out;
    ProgressLine line(out, clock.Clock(), 80, "f.bin", 1000);
    line.Update(100);
    const std::string first = out.str();
    EXPECT_TRUE(first.starts_with("\rf.bin  10%  ")) << first;

    // The two steps add up to exactly one interval since the first drawing, so the refused update
    // between them must not restart the wait.
    clock.now += ProgressLine::UPDATE_INTERVAL - 1ms;
    line.Update(200);
    EXPECT_EQ(out.str(), first) << "drawn again too soon";

    clock.now += 1ms;
    line.Update(300);
    EXPECT_TRUE(out.str().substr(first.size()).starts_with("\rf.bin  30%  ")) << out.str();
}

// What a terminal shows after the text: the characters of the current line after carriage returns
// and overwriting, trailing blanks removed.
std::string Screen(const std::string& text) {
    std::string line;
    std::size_t column = 0;
    for (const char c : text) {
        if (c == '\r') {
            column = 0;
            continue;
        }
        // Without a carriage return the column only grows, so a shorter text leaves the old tail
        // visible, as on a terminal.
        if (column < line.size()) line[column] = c;
        else line += c;
        ++column;
    }
    // For a line of blanks find_last_not_of gives npos, and npos + 1 wraps to 0: an empty string.
    return line.substr(0, line.find_last_not_of(' ') + 1);
}

TEST(ProgressLine, AShorterDrawingAndTheClearingLeaveNothingOfTheLongerOne) {
    ManualClock clock;
    std::ostringstream out;
    ProgressLine line(out, clock.Clock(), 80, "f.bin", 1'000'000'000);
    clock.now += 1s;
    line.Update(999'000'000);  // a long time left
    clock.now += 1s;
    line.Update(1'000'000'000);
    // Of the 80 columns the text may use 79. The 2s run from the construction, when the clock
    // stood at zero.
    EXPECT_EQ(Screen(out.str()), ProgressLine::Text("f.bin", 1'000'000'000, 1'000'000'000, 2s, 79));

    line.Clear();
    EXPECT_TRUE(out.str().ends_with("\r")) << "the next line starts at the left";
    EXPECT_EQ(Screen(out.str()), "");
    const std::size_t cleared = out.str().size();
    line.Clear();
    EXPECT_EQ(out.str().size(), cleared) << "nothing to clear twice";
}

}  // namespace
}  // namespace parcelon::test
