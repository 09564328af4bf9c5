// SPDX-License-Identifier: MIT
// NumberRanges: runs of consecutive numbers written as ranges.
#include "app/NumberRanges.h"

#include <limits>

namespace parcelon {
namespace {

constexpr std::size_t SHORTEST_RANGE = 3;

bool Follows(int previous, int next) { return previous != std::numeric_limits<int>::max() && next == previous + 1; }

// The end of the run of consecutive numbers that starts at first.
std::size_t RunEnd(std::span<const int> numbers, std::size_t first) {
    std::size_t end = first + 1;
    while (end < numbers.size() && Follows(numbers[end - 1], numbers[end])) ++end;
    return end;
}

}  // namespace

std::string NumberRanges(std::span<const int> numbers) {
    std::string text;
    for (std::size_t first = 0; first < numbers.size();) {
        const std::size_t end = RunEnd(numbers, first);
        if (!text.empty()) text += ", ";
        text += std::to_string(numbers[first]);
        if (end - first >= SHORTEST_RANGE) {
            // Two appends: GCC 12 warns wrongly (-Wrestrict) about "-" + std::string in a Release build.
            text += '-';
            text += std::to_string(numbers[end - 1]);
            first = end;
        } else {
            ++first;
        }
    }
    return text;
}

}  // namespace parcelon
