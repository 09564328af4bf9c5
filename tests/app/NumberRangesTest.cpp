// SPDX-License-Identifier: MIT
// NumberRanges: which runs of piece numbers become ranges, and which stay listed.
#include "app/NumberRanges.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace parcelon::test {
namespace {

TEST(NumberRanges, RunsOfThreeOrMoreBecomeRangesAndShorterOnesStayListed) {
    constexpr int kMax = std::numeric_limits<int>::max();
    const struct {
        std::vector<int> numbers;
        std::string text;
    } cases[] = {
        {{}, ""},
        {{7}, "7"},
        {{3, 4}, "3, 4"},
        {{3, 5}, "3, 5"},
        {{1, 2, 3}, "1-3"},
        {{100, 101, 102, 103}, "100-103"},
        {{1, 3, 4, 5, 6, 8, 9, 11}, "1, 3-6, 8, 9, 11"},
        {{1, 2, 4, 5, 6, 7, 10, 11, 12}, "1, 2, 4-7, 10-12"},
        {{2, 3, 4, 6, 7, 8}, "2-4, 6-8"},  // two ranges side by side stay apart
        {{5, 4, 3}, "5, 4, 3"},            // only ascending runs are ranges
        {{kMax - 2, kMax - 1, kMax}, std::to_string(kMax - 2) + "-" + std::to_string(kMax)},
        {{kMax, std::numeric_limits<int>::min()}, std::to_string(kMax) + ", " + std::to_string(std::numeric_limits<int>::min())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.numbers));
        EXPECT_EQ(NumberRanges(c.numbers), c.text);
    }
}

}  // namespace
}  // namespace parcelon::test
