// SPDX-License-Identifier: MIT
// ProgressLine: the text of the progress line and its pacing.
#include "app/ProgressLine.h"

#include <algorithm>
#include <cstdio>
#include <ostream>

namespace parcelon {
namespace {

using Seconds = std::chrono::duration<double>;

// Rounds down, so 999 of 1000 bytes shows 99%; 100% appears only once the estimate is reached, or
// when it is 0, which also avoids dividing by it.
std::string Percent(std::uint64_t done, std::uint64_t expected) {
    const std::uint64_t percent = expected == 0 || done >= expected ? 100 : done * 100 / expected;
    return std::to_string(percent) + "%";
}

std::string Speed(std::uint64_t done, Seconds elapsed) {
    if (elapsed.count() <= 0) return "-- MB/s";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB/s", static_cast<double>(done) / elapsed.count() / 1e6);
    return text;
}

// "0:07", "12:34" or "1:02:03"; "--:--" until a speed is known.
std::string TimeLeft(std::uint64_t done, std::uint64_t expected, Seconds elapsed) {
    if (done == 0 || elapsed.count() <= 0) return "--:-- left";
    // The rest is taken at the average speed since the start: 30 of 100 bytes in 3 seconds leaves
    // 70 * 3 / 30 = 7 seconds.
    const double rest = done >= expected ? 0 : static_cast<double>(expected - done) * elapsed.count() / static_cast<double>(done);
    // Adding 0.5 rounds to the nearest second. The cap of 359999 seconds, shown as 99:59:59,
    // bounds the text and keeps the cast in range when the speed is tiny.
    const auto seconds = static_cast<unsigned long long>(std::min(rest + 0.5, 360000.0 - 1));
    char text[32];
    if (seconds < 3600) std::snprintf(text, sizeof text, "%llu:%02llu left", seconds / 60, seconds % 60);
    else std::snprintf(text, sizeof text, "%llu:%02llu:%02llu left", seconds / 3600, seconds / 60 % 60, seconds % 60);
    return text;
}

// The end of name in at most room bytes, "..." in place of the rest, not cut inside a UTF-8 character.
std::string NameTail(std::string_view name, std::size_t room) {
    if (name.size() <= room) return std::string(name);
    if (room <= 3) return std::string(room, '.');
    // A name of 20 bytes with room for 10 is cut at 13: three dots and its last 7 bytes.
    std::size_t cut = name.size() - (room - 3);
    while (cut < name.size() && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) ++cut;
    return "..." + std::string(name.substr(cut));
}

}  // namespace

// The parameter clock has been moved from, so the member is called; it must stay declared before
// start, and start before nextDrawing.
ProgressLine::ProgressLine(std::ostream& out, SteadyClock clock, std::size_t columns, std::string name,
                           std::uint64_t expectedBytes)
    : out(out), clock(std::move(clock)), width(columns > 1 ? columns - 1 : 1), name(std::move(name)),
      expected(expectedBytes), start(this->clock()), nextDrawing(start) {}

std::string ProgressLine::Text(std::string_view name, std::uint64_t done, std::uint64_t expected,
                               std::chrono::nanoseconds elapsed, std::size_t width) {
    const Seconds seconds = elapsed;
    const std::string figures =
        "  " + Percent(done, expected) + "  " + Speed(done, seconds) + "  " + TimeLeft(done, expected, seconds);
    // With no room for the name, the two leading spaces go as well and the figures are cut to the
    // width.
    if (figures.size() >= width) return figures.substr(2, width);
    return NameTail(name, width - figures.size()) + figures;
}

void ProgressLine::Update(std::uint64_t bytesDone) {
    const SteadyTime now = clock();
    // An update that comes too early is dropped, not kept for later, so the line shows the count
    // of the last one drawn.
    if (drawnOnce && now < nextDrawing) return;
    Draw(bytesDone, now);
}

void ProgressLine::Draw(std::uint64_t bytesDone, SteadyTime now) {
    const std::string text = Text(name, bytesDone, expected, now - start, width);
    out << '\r' << text;
    // After a text of 40 characters, one of 36 is followed by 4 spaces to cover the old end.
    if (shown > text.size()) out << std::string(shown - text.size(), ' ');
    out << std::flush;
    shown = std::max(shown, text.size());
    drawnOnce = true;
    nextDrawing = now + UPDATE_INTERVAL;
}

// The pacing is left as it is, so an Update soon after can still be skipped until the interval has
// passed.
void ProgressLine::Clear() {
    if (shown == 0) return;
    out << '\r' << std::string(shown, ' ') << '\r' << std::flush;
    shown = 0;
}

}  // namespace parcelon
