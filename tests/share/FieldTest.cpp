// SPDX-License-Identifier: MIT
// The arithmetic of GF(65521) against the definitions it stands for.
#include <gtest/gtest.h>

#include <random>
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

}  // namespace
}  // namespace parcelon
