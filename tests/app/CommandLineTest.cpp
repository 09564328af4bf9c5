// SPDX-License-Identifier: MIT
// The piece counts over the whole range of file lengths a file system can report.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "app/CommandLine.h"

namespace parcelon {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// The counts as plain arithmetic, for lengths where nothing can overflow.
PieceCounts PlainCounts(std::int64_t length, std::int32_t pieceSize, std::int16_t redundancy) {
    const std::int64_t capacity = std::int64_t{pieceSize} * 48 - 240;
    const std::int64_t needed = (length + 10 + capacity - 1) / capacity;
    return {needed, needed + (redundancy * needed + 99) / 100};
}

TEST(ComputeCounts, AgreesWithThePlainFormulaAcrossSizesAndSettings) {
    const std::int64_t lengths[] = {0, 1, 229, 230, 231, 479750, 479751, 1000000, std::int64_t{5} << 30,
                                    std::int64_t{16} << 40};
    const std::int32_t sizes[] = {10, 11, 10000, 44739247, 44739248, 2147483647};
    const std::int16_t redundancies[] = {0, 1, 50, 99, 100, 101, 4464, 32767};
    for (const std::int64_t length : lengths)
        for (const std::int32_t size : sizes)
            for (const std::int16_t r : redundancies) {
                const PieceCounts got = ComputeCounts(length, size, r), want = PlainCounts(length, size, r);
                EXPECT_EQ(got.needed, want.needed) << length << " " << size << " " << r;
                EXPECT_EQ(got.total, want.total) << length << " " << size << " " << r;
            }
}

// A sparse file on tmpfs may be 2^63 - 1 bytes long: the counts must not overflow (the sanitizer
// build reports it if they do), needed stays exact and a total beyond 64 bits saturates.
TEST(ComputeCounts, LargestFileLengthsDoNotOverflow) {
    EXPECT_EQ(ComputeCounts(kMax, 10, 0).needed, kMax / 240 + 1);
    EXPECT_EQ(ComputeCounts(kMax, 10, 0).total, kMax / 240 + 1);
    EXPECT_EQ(ComputeCounts(kMax, 10, 32767).total, kMax);
    // r * needed would pass 2^63 here; the total itself fits and is exact.
    EXPECT_EQ(ComputeCounts(std::int64_t{1} << 62, 10, 32767).needed, 19215358410114117);
    EXPECT_EQ(ComputeCounts(std::int64_t{1} << 62, 10, 32767).total, 6315511848652206835);
    const PieceCounts half = ComputeCounts(kMax, 10, 50);
    EXPECT_EQ(half.total, half.needed + (half.needed + 1) / 2);
    EXPECT_EQ(ComputeCounts(kMax, 2147483647, 100).needed, kMax / (std::int64_t{2147483647} * 48 - 240) + 1);
}

}  // namespace
}  // namespace parcelon
