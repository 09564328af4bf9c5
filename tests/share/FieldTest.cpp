// SPDX-License-Identifier: MIT
// The arithmetic of GF(65521) against the definitions it stands for: the primitives, the
// Vandermonde and Lagrange forms, the one Gauss-Jordan elimination and Berlekamp-Massey.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "parcelon/share/Field.h"

namespace parcelon {
namespace {

TEST(FieldArithmetic, EveryNonzeroElementTimesItsInverseIsOne) {
    for (word32 a = 1; a < PRIME; ++a) ASSERT_EQ(MulMod(a, InverseMod(a)), 1u) << a;
    EXPECT_EQ(PowerMod(65535, 1), 14u);  // any word16 base counts as its residue
    EXPECT_EQ(AddMod(PRIME - 1, PRIME - 1), PRIME - 2);
    EXPECT_EQ(SubMod(0, 1), PRIME - 1);
    EXPECT_EQ(Reduce(std::uint64_t{PRIME} * PRIME + 5), 5u);
}

TEST(FieldArithmetic, HornerIsTheSumOfCoefficientsTimesPowers) {
    std::mt19937 rng(7);
    for (int n = 1; n <= 9; ++n) {
        std::vector<word16> c(static_cast<std::size_t>(n));
        for (word16& v : c) v = static_cast<word16>(rng() % PRIME);
        const word32 x = rng() % PRIME;
        std::vector<word32> powers(static_cast<std::size_t>(n));
        VandermondeRow(x, n, powers.data());
        word32 sum = 0;
        for (int i = 0; i < n; ++i) sum = AddMod(sum, MulMod(c[static_cast<std::size_t>(i)], powers[static_cast<std::size_t>(i)]));
        EXPECT_EQ(Horner(c.data(), n, x), sum) << n;
    }
}

TEST(FieldArithmetic, InverseVandermondeTimesVandermondeIsTheIdentity) {
    const word16 x[] = {1, 2, 3, 700, 32767, 65520, 9};
    const int n = 7;
    std::vector<word32> inverse(static_cast<std::size_t>(n) * n), v(static_cast<std::size_t>(n) * n);
    InverseVandermondeRows(x, n, n, inverse.data());
    for (int i = 0; i < n; ++i) VandermondeRow(x[i], n, &v[static_cast<std::size_t>(i) * n]);
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) {
            word32 sum = 0;  // (V^-1 V)[r][c] = sum over j of V^-1[r][j] x[j]^c
            for (int j = 0; j < n; ++j)
                sum = AddMod(sum, MulMod(inverse[static_cast<std::size_t>(r) * n + j], v[static_cast<std::size_t>(j) * n + c]));
            EXPECT_EQ(sum, r == c ? 1u : 0u) << r << ", " << c;
        }
}

// Long division by monic divisors: (X + 1)(X + 2) exactly, a remainder, a divisor of degree 0 (the
// quotient is the dividend) and one as long as the dividend (the quotient its leading coefficient);
// and q d + r is the dividend again for a random case.
TEST(FieldArithmetic, DivisionByAMonicPolynomialLeavesTheRemainderInPlace) {
    struct Case {
        std::vector<word32> dividend, divisor, quotient, remainder;  // x^0 first; the divisor without its leading 1
    };
    const Case cases[] = {
        {{2, 3, 1}, {1}, {2, 1}, {0}},
        {{5, 3, 1}, {1}, {2, 1}, {3}},
        {{7, 0, 4}, {}, {7, 0, 4}, {}},
        {{9, 8, 6}, {1, 2}, {6}, {SubMod(9, 6), SubMod(8, 12)}},
    };
    for (const Case& c : cases) {
        std::vector<word32> a = c.dividend, quotient(c.dividend.size() - c.divisor.size(), 99);
        const int e = static_cast<int>(c.divisor.size());
        DivideByMonic(a.data(), static_cast<int>(a.size()), c.divisor.data(), e, quotient.data());
        EXPECT_EQ(quotient, c.quotient);
        for (std::size_t t = 0; t < a.size(); ++t) EXPECT_EQ(a[t], t < c.remainder.size() ? c.remainder[t] : 0u) << t;
    }
    std::mt19937 rng(9);
    std::vector<word32> a(12), divisor(5), quotient(7);
    for (word32& v : a) v = rng() % PRIME;
    for (word32& v : divisor) v = rng() % PRIME;
    std::vector<word32> rest = a;
    DivideByMonic(rest.data(), 12, divisor.data(), 5, quotient.data());
    std::vector<word32> product(12, 0);  // q d + r
    for (std::size_t i = 0; i < quotient.size(); ++i)
        for (std::size_t t = 0; t <= divisor.size(); ++t)
            product[i + t] = AddMod(product[i + t], MulMod(quotient[i], t < divisor.size() ? divisor[t] : 1));
    for (std::size_t t = 0; t < 5; ++t) product[t] = AddMod(product[t], rest[t]);
    EXPECT_EQ(product, a);
}

// The Lagrange basis at points off the x, against the columns of the inverse Vandermonde matrix (its
// column i holds the coefficients of L_i); and the weights' identity that the dual code rests on:
// sum over j of w_j x_j^r is 0 for r < n - 1 and 1 for r = n - 1 (the leading coefficient of the
// interpolation of X^r).
TEST(FieldArithmetic, LagrangeBasisAndBarycentricWeightsAgreeWithTheInverseVandermonde) {
    const std::vector<word16> points = {1, 2, 3, 700, 32767, 65520, 9};
    for (const int n : {1, 2, 7}) {
        const word16* const x = points.data();
        std::vector<word32> weights(static_cast<std::size_t>(n)), inverse(static_cast<std::size_t>(n) * n);
        BarycentricWeights(x, n, weights.data());
        for (int r = 0; r < n; ++r) {
            word32 sum = 0;
            for (int j = 0; j < n; ++j) sum = AddMod(sum, MulMod(weights[static_cast<std::size_t>(j)], PowerMod(x[j], static_cast<word32>(r))));
            EXPECT_EQ(sum, r == n - 1 ? 1u : 0u) << "n " << n << " r " << r;
        }
        InverseVandermondeRows(x, n, n, inverse.data());
        for (const word32 t : {word32{0}, word32{5}, word32{12345}, PRIME - 2}) {
            std::vector<word32> basis(static_cast<std::size_t>(n)), column(static_cast<std::size_t>(n));
            LagrangeBasisAt(x, n, weights.data(), t, basis.data());
            for (int i = 0; i < n; ++i) {
                for (int r = 0; r < n; ++r) column[static_cast<std::size_t>(r)] = inverse[static_cast<std::size_t>(r) * n + i];
                EXPECT_EQ(basis[static_cast<std::size_t>(i)], Horner(column.data(), n, t)) << "n " << n << " t " << t << " i " << i;
            }
        }
    }
}

// Solving: the augmented rows, the unknowns, and the rank and solution expected (-1: contradictory).
struct SystemCase {
    const char* what;
    int rows, unknowns;
    std::vector<word32> augmented;
    int rank;
    std::vector<word32> solution;
};

TEST(FieldLinearSystems, OneEliminationSolves) {
    const SystemCase cases[] = {
        {"unique, first pivot below", 2, 2, {0, 1, 4, 1, 0, 9}, 2, {9, 4}},
        {"unique, 3 x 3", 3, 3, {2, 1, 1, 5, 1, 3, 2, 6, 1, 0, 0, 1}, 3, {1, PRIME - 1, 4}},
        {"a free unknown is 0", 2, 3, {1, 0, 1, 5, 0, 1, 2, 7}, 2, {5, 7, 0}},
        {"singular but consistent", 2, 2, {1, 2, 3, 2, 4, 6}, 1, {3, 0}},
        {"contradictory", 2, 2, {1, 2, 3, 2, 4, 7}, -1, {}},
        {"more equations than unknowns", 3, 1, {2, 6, 3, 9, 5, 15}, 1, {3}},
    };
    for (const SystemCase& c : cases) {
        std::vector<word32> a = c.augmented, solution(static_cast<std::size_t>(c.unknowns), 77);
        EXPECT_EQ(SolveLinearSystem(a, c.rows, c.unknowns, solution), c.rank) << c.what;
        if (c.rank >= 0) {
            EXPECT_EQ(solution, c.solution) << c.what;
        }
    }
}

// Inverting by the same elimination: a times its inverse is the identity, and every column of the
// inverse solves a x = e_j; a singular matrix is refused.
TEST(FieldLinearSystems, OneEliminationInvertsAndRefusesASingularMatrix) {
    std::mt19937 rng(5);
    for (const int n : {1, 2, 5, 12}) {
        const std::size_t size = static_cast<std::size_t>(n);
        std::vector<word32> a(size * size), inverse(size * size);
        for (word32& e : a) e = rng() % PRIME;
        if (n == 2) a = {0, 3, 7, 0};  // the first pivot lies below
        ASSERT_TRUE(InvertMatrix(a, n, inverse)) << n;
        for (std::size_t r = 0; r < size; ++r)
            for (std::size_t c = 0; c < size; ++c) {
                word32 sum = 0;
                for (std::size_t k = 0; k < size; ++k) sum = AddMod(sum, MulMod(a[r * size + k], inverse[k * size + c]));
                EXPECT_EQ(sum, r == c ? 1u : 0u) << n << ": " << r << ", " << c;
            }
        for (std::size_t j = 0; j < size; ++j) {
            std::vector<word32> augmented(size * (size + 1)), x(size);
            for (std::size_t r = 0; r < size; ++r) {
                std::copy_n(a.data() + r * size, size, augmented.data() + r * (size + 1));
                augmented[r * (size + 1) + size] = r == j ? 1 : 0;
            }
            ASSERT_EQ(SolveLinearSystem(augmented, n, n, x), n);
            for (std::size_t r = 0; r < size; ++r) EXPECT_EQ(x[r], inverse[r * size + j]) << n << ": column " << j;
        }
    }
    const std::vector<std::vector<word32>> singular = {{0}, {1, 2, 2, 4}, {1, 2, 3, 4, 5, 6, 5, 7, 9}, {1, 0, 0, 0, 0, 0, 0, 0, 1}};
    for (const auto& a : singular) {
        const int n = a.size() == 1 ? 1 : a.size() == 4 ? 2 : 3;
        std::vector<word32> inverse(a.size());
        EXPECT_FALSE(InvertMatrix(a, n, inverse)) << "size " << n;
    }
}

// Whether s_i + sum over k = 1..length of c_k s_(i-k) = 0 for every i from length on.
bool Satisfies(const std::vector<word32>& s, const std::vector<word32>& c, int length) {
    for (std::size_t i = static_cast<std::size_t>(length); i < s.size(); ++i) {
        word32 sum = s[i];
        for (int k = 1; k <= length; ++k) sum = AddMod(sum, MulMod(c[static_cast<std::size_t>(k)], s[i - static_cast<std::size_t>(k)]));
        if (sum != 0) return false;
    }
    return true;
}

// Berlekamp-Massey on sequences of known shortest recurrence: power sums of L distinct roots with
// nonzero sizes (2L terms, the decoder's syndromes) have length L and the roots as the zeros of the
// reversed recurrence; zeros then a one need a recurrence as long as the sequence; Fibonacci has 2.
TEST(FieldArithmetic, ShortestRecurrenceFindsTheLengthAndTheRoots) {
    std::vector<word32> c, b, previous;
    for (const std::vector<word32>& roots : std::vector<std::vector<word32>>{{}, {7}, {1, 2, 3}, {65520, 9, 1000, 32768, 4}}) {
        const int length = static_cast<int>(roots.size());
        std::vector<word32> s(static_cast<std::size_t>(2 * length + 2), 0);
        for (std::size_t r = 0; r < s.size(); ++r)
            for (std::size_t t = 0; t < roots.size(); ++t)
                s[r] = AddMod(s[r], MulMod(static_cast<word32>(t + 3), PowerMod(roots[t], static_cast<word32>(r))));  // sizes 3, 4, ...
        ASSERT_EQ(ShortestRecurrence(s.data(), s.size(), c, b, previous), length);
        EXPECT_EQ(c[0], 1u);
        EXPECT_TRUE(Satisfies(s, c, length));
        std::vector<word32> reversed(static_cast<std::size_t>(length) + 1);
        for (int t = 0; t <= length; ++t) reversed[static_cast<std::size_t>(t)] = c[static_cast<std::size_t>(length - t)];
        for (const word32 root : roots) EXPECT_EQ(Horner(reversed.data(), length + 1, root), 0u) << root;
    }
    const std::vector<word32> late = {0, 0, 0, 1}, fibonacci = {1, 1, 2, 3, 5, 8, 13};
    EXPECT_EQ(ShortestRecurrence(late.data(), late.size(), c, b, previous), 4);
    ASSERT_EQ(ShortestRecurrence(fibonacci.data(), fibonacci.size(), c, b, previous), 2);
    EXPECT_EQ(c[1], PRIME - 1);
    EXPECT_EQ(c[2], PRIME - 1);
}
}  // namespace
}  // namespace parcelon
