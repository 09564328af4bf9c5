// SPDX-License-Identifier: MIT
// Polynomial over GF(65521): random sharing polynomials, interpolation to coefficients, evaluation.
#include "parcelon/share/Polynomial.h"

#include <stdexcept>
#include <string>

#include "parcelon/share/SecShare.h"

namespace parcelon {

namespace {

int CheckedDegree(int degree) {
    RequireInRange(degree, 0, Polynomial::MAX_DEGREE, "Polynomial", "the degree");
    return degree;
}

int CheckedPoints(const word16* x, const word16* y, int n) {
    if (!x || !y) throw std::invalid_argument("Polynomial: the points x or y are null");
    RequireInRange(n, 1, Polynomial::MAX_DEGREE + 1, "Polynomial", "n (points)");
    return n;
}

}  // namespace

Polynomial::Polynomial(int degree)
    : degree(static_cast<std::int16_t>(CheckedDegree(degree))), coefficients(static_cast<std::size_t>(degree) + 1) {}

Polynomial::Polynomial(RandomSource& random, int degree, word16 constantTerm) : Polynomial(degree) {
    coefficients[0] = constantTerm;
    for (int j = 1; j <= degree; ++j) coefficients[j] = random.RandomWord(0, PRIME - 1);
}

Polynomial::Polynomial(const word16* x, const word16* y, int n) : Polynomial(CheckedPoints(x, y, n) - 1) {
    SecBlock<word32> scratch(n);
    DividedDifferences(scratch.data(), x, y, n);
    // Newton form f[x0] + (X - x0)(f[x0,x1] + (X - x1)(...)), expanded from the innermost term out.
    coefficients[0] = static_cast<word16>(scratch[n - 1]);
    for (int k = 1; k < n; ++k) coefficients[k] = 0;
    for (int i = n - 2; i >= 0; --i) {
        const word32 t = PRIME - x[i];  // -x[i] (mod p)
        // c * (X - x[i]): coefficient k becomes c(k-1) - x[i] * c(k); t * c(k) + c(k-1) < 2^32
        for (int k = n - 1 - i; k >= 1; --k)
            coefficients[k] = static_cast<word16>((t * coefficients[k] + coefficients[k - 1]) % PRIME);
        coefficients[0] = static_cast<word16>((t * coefficients[0] + scratch[i]) % PRIME);
    }
    while (degree > 0 && coefficients[degree] == 0) --degree;
}

void Polynomial::ThrowIndexOutOfRange(int j) const {
    throw std::out_of_range("Polynomial: coefficient " + std::to_string(j) + " does not exist, the polynomial has " +
                            std::to_string(coefficients.Size()) + " coefficients");
}

word16 Polynomial::Evaluate(std::int16_t x) const {
    return static_cast<word16>(Horner(coefficients.data(), degree + 1, static_cast<word32>(x)));
}

}  // namespace parcelon
