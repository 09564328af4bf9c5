// SPDX-License-Identifier: MIT
// Polynomial: interpolation to coefficients, random sharing polynomials and evaluation.
#include "parcelon/share/Polynomial.h"

#include <gtest/gtest.h>

#include <vector>

#include "parcelon/share/SecShare.h"
#include "share/ShareTestSupport.h"

namespace parcelon {
namespace {

// Builds polynomials modulo 65521 from points, from single coefficients and from a random source,
// then compares coefficients, degree and values with known results. Interpolation returns one
// coefficient per point, so the expected block can end in zeros that the degree leaves out; both
// are checked. Coefficients run from the constant term upwards.
struct CoefficientCase {
    const char* name;
    std::vector<word16> x, y;
    std::vector<word16> coefficients;  // the whole block, above the degree included
    int degree;
};

TEST(Polynomial, InterpolatesCoefficientsWhateverThePointOrder) {
    const CoefficientCase cases[] = {
        {"single point", {5}, {1234}, {1234}, 0},
        {"line through two points", {1, 3}, {24929, 24927}, {24930, 65520}, 1},
        {"quadratic in order", {1, 2, 3}, {600, 1700, 3400}, {100, 200, 300}, 2},
        {"quadratic out of order", {5, 2, 4}, {8600, 1700, 5700}, {100, 200, 300}, 2},
        {"line through three points lowers the degree", {2, 1, 3}, {24928, 24929, 24927}, {24930, 65520, 0}, 1},
        {"constant through three points", {3, 1, 2}, {9, 9, 9}, {9, 0, 0}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int n = static_cast<int>(c.x.size());
        const Polynomial p(c.x.data(), c.y.data(), n);
        EXPECT_EQ(p.Degree(), c.degree);
        ASSERT_EQ(p.CoefficientCount(), n);
        for (int j = 0; j < n; ++j) EXPECT_EQ(p.Coefficient(j), c.coefficients[j]) << "coefficient " << j;
    }
}

TEST(Polynomial, EvaluatesWithHorner) {
    // Modulo 65521, 65520 is -1, so this line is 24930 - x. At 1 the sum is 24930 + 65520 = 90450,
    // and taking off 65521 leaves 24929.
    Polynomial line(1);
    line.SetCoefficient(0, 24930);
    line.SetCoefficient(1, 65520);
    EXPECT_EQ(line.Evaluate(1), 24929);
    EXPECT_EQ(line.Evaluate(2), 24928);
    EXPECT_EQ(line.Evaluate(3), 24927);

    Polynomial constant(0);
    constant.SetCoefficient(0, 777);
    for (std::int16_t x : {0, 1, 32767}) EXPECT_EQ(constant.Evaluate(x), 777);
}

TEST(Polynomial, EvaluatesLargestValuesWithoutOverflow) {
    // Every coefficient p - 1 at the largest point: the 32-bit intermediates must never wrap.
    const int degree = 5;
    Polynomial p(degree);
    for (int j = 0; j <= degree; ++j) p.SetCoefficient(j, PRIME - 1);
    // The reference runs Horner's rule in 64 bits. A step starts from at most 65520, so it reaches
    // at most 65520 * 32767 + 65520 = 2146959360, just under 2^31.
    std::uint64_t expected = 0;
    for (int j = degree; j >= 0; --j) expected = (expected * 32767 + (PRIME - 1)) % PRIME;
    EXPECT_EQ(p.Evaluate(32767), expected);
}

TEST(Polynomial, RandomCoefficientsAreDrawnInOrderAsFieldElements) {
    test::CountingRandomSource random;  // answers 1, 2, 3
    // The last argument becomes the constant term and is not drawn; the degree sets the number of
    // draws, which fill coefficients 1 to 3 in that order.
    const Polynomial p(random, 3, 500);
    EXPECT_EQ(p.Degree(), 3);
    EXPECT_EQ(p.Coefficient(0), 500);
    for (int j = 1; j <= 3; ++j) EXPECT_EQ(p.Coefficient(j), j);
    ASSERT_EQ(random.requests.size(), 3u);
    for (const auto& [min, max] : random.requests) {
        EXPECT_EQ(min, 0);
        EXPECT_EQ(max, 65520);
    }
    // 500 + 2 + 8 + 24 = 534 stays below the prime, so no reduction is involved.
    EXPECT_EQ(p.Evaluate(2), 500 + 1 * 2 + 2 * 4 + 3 * 8);

    // The source is shared with the polynomial above, so an unchanged count of 3 requests shows
    // that nothing more was drawn.
    const Polynomial constantOnly(random, 0, 42);
    EXPECT_EQ(random.requests.size(), 3u);  // degree 0 draws nothing
    EXPECT_EQ(constantOnly.Evaluate(9), 42);
}

}  // namespace
}  // namespace parcelon
