// SPDX-License-Identifier: MIT
// OsRandomSource: draws stay within their range and reach every value of it.
#include "parcelon/share/OsRandomSource.h"

#include <gtest/gtest.h>

#include <vector>

namespace parcelon {
namespace {

TEST(OsRandomSource, DrawsStayWithinTheRange) {
    OsRandomSource random;
    const struct {
        word16 min, max;
    } ranges[] = {{0, 65520}, {0, 1}, {10, 12}, {0, 255}, {0, 256}, {65535, 65535}, {0, 65535}, {300, 301}};
    for (const auto& r : ranges) {
        SCOPED_TRACE(testing::Message() << r.min << ".." << r.max);
        for (int i = 0; i < 2000; ++i) {
            const word16 v = random.RandomWord(r.min, r.max);
            ASSERT_GE(v, r.min);
            ASSERT_LE(v, r.max);
        }
    }
    EXPECT_EQ(random.RandomWord(5, 5), 5);
}

TEST(OsRandomSource, SmallRangeIsCoveredEvenly) {
    // Range 5 needs 3 bits, so 6 and 7 are rejected: a fault in the rejection skews the counts.
    OsRandomSource random;
    std::vector<int> counts(6);
    const int draws = 6000;
    for (int i = 0; i < draws; ++i) ++counts[random.RandomWord(100, 105) - 100];
    for (int value = 0; value < 6; ++value) {
        // Expected 1000 each, standard deviation about 29: the bounds are about 10 deviations away.
        EXPECT_GT(counts[value], 700) << value;
        EXPECT_LT(counts[value], 1300) << value;
    }
}

}  // namespace
}  // namespace parcelon
