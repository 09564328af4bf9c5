// SPDX-License-Identifier: MIT
// ProgressLine: how far the rebuild of one file has come, as one terminal line rewritten in place,
// and ConsoleTraits, what the program knows of its terminal and its clock.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>

namespace parcelon {

using SteadyTime = std::chrono::steady_clock::time_point;
using SteadyClock = std::function<SteadyTime()>;

// Whether each of the two output streams is a terminal, how wide it is, and the clock that paces
// the progress line. The program asks the system; tests give their own, so that the form of the
// line can be checked without a terminal and without waiting.
struct ConsoleTraits {
    bool outIsTerminal = false;
    bool errIsTerminal = false;
    std::size_t columns = 80;
    SteadyClock clock = [] { return std::chrono::steady_clock::now(); };
};

// One line of a terminal: the file's name, the share done, the speed and the time left. It is drawn
// at the first update and then at most once every UPDATE_INTERVAL, so that a fast rebuild does not
// spend its time writing to the terminal. Each drawing starts with a carriage return and blanks out
// what is left of the one before; Clear blanks it all, so that the next line written takes its place.
// Borrows the stream; owns a copy of the clock.
class ProgressLine {
public:
    static constexpr std::chrono::milliseconds UPDATE_INTERVAL{250};

    // expectedBytes is an estimate: the share shown never goes past 100%.
    ProgressLine(std::ostream& out, SteadyClock clock, std::size_t columns, std::string name, std::uint64_t expectedBytes);

    void Update(std::uint64_t bytesDone);
    // Leaves the cursor at the start of an empty line; a later Update draws the line again.
    void Clear();

    // The text of the line, at most width bytes: "name  42%  12.3 MB/s  0:07 left". A name too long
    // for the width loses its start, which "..." stands for.
    static std::string Text(std::string_view name, std::uint64_t done, std::uint64_t expected,
                            std::chrono::nanoseconds elapsed, std::size_t width);

private:
    void Draw(std::uint64_t bytesDone, SteadyTime now);

    std::ostream& out;
    SteadyClock clock;
    std::size_t width;  // one less than the columns: a full line would make some terminals wrap
    std::string name;
    std::uint64_t expected;
    SteadyTime start;
    SteadyTime nextDrawing;
    bool drawnOnce = false;
    std::size_t shown = 0;  // characters on the terminal's line now
};

}  // namespace parcelon
