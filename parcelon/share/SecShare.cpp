// SPDX-License-Identifier: MIT
// Module SECSHARE: the field inverse, Newton divided differences and interpolation at one point in
// GF(65521).
#include "parcelon/share/SecShare.h"

namespace parcelon {
namespace {

constexpr std::array<word16, 256> MakeInverseTable() {
    std::array<word16, 256> table{};
    for (word32 i = 1; i < table.size(); ++i) table[i] = static_cast<word16>(InverseMod(i));
    return table;
}

}  // namespace

constinit const std::array<word16, 256> inverseTable = MakeInverseTable();

word16 FieldInverse(std::int16_t a) {
    if (a >= 0) return a < 256 ? inverseTable[a] : EuclidInverse(static_cast<word16>(a));
    const int b = -a;
    // (-b)^-1 = -(b^-1) = p - b^-1
    return static_cast<word16>(PRIME - (b < 256 ? inverseTable[b] : EuclidInverse(static_cast<word16>(b))));
}

word16 EuclidInverse(word16 a) {
    // Three rotating slots of remainders and coefficients; every slot keeps v[k] * a = g[k] (mod p).
    word16 g[3] = {static_cast<word16>(PRIME), a, 0};
    std::int32_t v[3] = {0, 1, 0};
    int i = 1;
    auto before = [](int slot) { return slot == 0 ? 2 : slot - 1; };
    while (g[i] != 0) {
        const int prev = before(i), next = i == 2 ? 0 : i + 1;
        const word16 q = static_cast<word16>(g[prev] / g[i]);
        g[next] = static_cast<word16>(g[prev] % g[i]);
        v[next] = v[prev] - q * v[i];
        i = next;
    }
    // g[before(i)] is gcd(p, a) = 1, so v[before(i)] * a = 1 (mod p).
    std::int32_t result = v[before(i)];
    if (result < 0) result += PRIME;
    return static_cast<word16>(result);
}

void DividedDifferences(word32* out, const word16* x, const word16* y, int n) {
    for (int i = 0; i < n; ++i) out[i] = y[i];
    for (int k = 1; k < n; ++k) {
        for (int j = n - 1; j >= k; --j) {
            // out[j] - out[j-1] lifted into 1..p so the unsigned difference never wraps; p itself
            // (equal values) is reduced to 0 by the product below.
            const word32 d = out[j] > out[j - 1] ? out[j] - out[j - 1] : out[j] + PRIME - out[j - 1];
            // The positions are below 2^15, so their 16-bit difference is exact as a signed number.
            const auto dx = static_cast<std::int16_t>(x[j] - x[j - k]);
            // f[x(j-k)..x(j)] = (f[x(j-k+1)..x(j)] - f[x(j-k)..x(j-1)]) / (x(j) - x(j-k)); d * inverse <= p * (p - 1)
            out[j] = d * FieldInverse(dx) % PRIME;
        }
    }
}

word16 InterpolateAt(word16 x0, const word16* x, const word16* y, int n) {
    SecBlock<word32> scratch(n);
    DividedDifferences(scratch.data(), x, y, n);
    word32 r = scratch[n - 1];
    for (int i = n - 2; i >= 0; --i) {
        const word32 d = x0 >= x[i] ? word32{x0} - x[i] : word32{x0} + PRIME - x[i];  // x0 - x[i] (mod p)
        r = (r * d + scratch[i]) % PRIME;  // Horner on the Newton form: r = r * (x0 - x[i]) + f[x0..xi]
    }
    return static_cast<word16>(r);
}

}  // namespace parcelon
