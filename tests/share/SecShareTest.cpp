// SPDX-License-Identifier: MIT
// Field inverse, divided differences and interpolation at one point in GF(65521).
#include "parcelon/share/SecShare.h"

#include <gtest/gtest.h>

#include <vector>

namespace parcelon {
namespace {

// For a nonzero argument the expected value times the argument is 1 modulo 65521, as in 2 * 32761
// = 65522. A negative argument gives the prime minus the inverse of its magnitude, so -256 gives
// 65521 - 61170 = 4351. Zero has no inverse and is answered with 0.
TEST(FieldInverse, KnownValuesIncludingNegativeAndZero) {
    const struct {
        std::int16_t a;
        word16 inverse;
    } cases[] = {{1, 1},     {2, 32761},  {3, 43681},  {255, 42139}, {256, 61170},
                 {1000, 7797}, {-1, 65520}, {-2, 32760}, {-256, 4351}, {0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a);
        EXPECT_EQ(FieldInverse(c.a), c.inverse);
    }
}

TEST(FieldInverse, TableStartsWithTheKnownEntries) {
    const word16 first[] = {0, 1, 32761, 43681, 49141, 52417, 54601, 56161};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(inverseTable[i], first[i]) << i;
    EXPECT_EQ(inverseTable[255], 42139);
}

TEST(FieldInverse, EveryMagnitudeGivesATrueInverse) {
    // Covers the table (below 256) and the Euclidean path (256 to 32767), for both signs.
    for (int a = 1; a <= 32767; ++a) {
        // The loop ends at 32767 so that both a and -a fit in int16_t; -32768 is therefore not
        // tried.
        const auto s = static_cast<std::int16_t>(a);
        ASSERT_EQ(word32{FieldInverse(s)} * a % PRIME, 1u) << a;
        // The inverse of -a times a is -1, which is 65520 in this field. Even the largest product,
        // 65520 * 32767, fits in 32 unsigned bits.
        ASSERT_EQ(word32{FieldInverse(static_cast<std::int16_t>(-s))} * a % PRIME, PRIME - 1) << -a;
    }
    // Calls the Euclidean routine directly: 1000 * 7797 = 119 * 65521 + 1.
    EXPECT_EQ(EuclidInverse(1000), 7797);
}

TEST(DividedDifferences, NewtonCoefficientsOfAQuadratic) {
    // 100 + 200x + 300x^2 at 1, 2, 3: f[x0] = 600, f[x0,x1] = 1100, f[x0,x1,x2] = 300.
    const word16 x[] = {1, 2, 3}, y[] = {600, 1700, 3400};
    word32 out[3];
    DividedDifferences(out, x, y, 3);
    EXPECT_EQ(out[0], 600u);
    EXPECT_EQ(out[1], 1100u);
    EXPECT_EQ(out[2], 300u);
}

TEST(DividedDifferences, EqualNeighbourValuesGiveZero) {
    const word16 x[] = {1, 2}, y[] = {5, 5};
    word32 out[2];
    DividedDifferences(out, x, y, 2);
    // The result must be 0 itself; the congruent but unreduced 65521 would fail.
    EXPECT_EQ(out[1], 0u);
}

struct InterpolationCase {
    const char* name;
    std::vector<word16> x, y;
    word16 atZero;
};

TEST(InterpolateAt, ValueAtZeroAndThroughEveryPoint) {
    const InterpolationCase cases[] = {
        {"single point", {5}, {1234}, 1234},
        {"line through two points", {1, 3}, {24929, 24927}, 24930},
        {"quadratic in order", {1, 2, 3}, {600, 1700, 3400}, 100},
        {"quadratic out of order", {5, 2, 4}, {8600, 1700, 5700}, 100},
        {"line through three points", {2, 1, 3}, {24928, 24929, 24927}, 24930},
        {"values near the prime", {1, 2, 3}, {65520, 0, 65519}, 65516},  // -3/2 x^2 + 11/2 x - 5 (mod p)
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int n = static_cast<int>(c.x.size());
        EXPECT_EQ(InterpolateAt(0, c.x.data(), c.y.data(), n), c.atZero);
        // At one of the given x values the polynomial must return that point's own y, whatever the
        // order of the points.
        for (int i = 0; i < n; ++i) EXPECT_EQ(InterpolateAt(c.x[i], c.x.data(), c.y.data(), n), c.y[i]);
    }
    const word16 x[] = {5}, y[] = {1234};
    // One point defines a constant, so even a position beyond the int16_t range gives its y.
    EXPECT_EQ(InterpolateAt(40000, x, y, 1), 1234);
}

}  // namespace
}  // namespace parcelon
