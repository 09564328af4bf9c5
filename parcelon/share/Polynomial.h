// SPDX-License-Identifier: MIT
// Polynomial over GF(65521) and RandomSource, the caller-supplied source of its random coefficients.
#pragma once

#include <cstdint>

#include "parcelon/share/Misc.h"

namespace parcelon {

// A source of random field elements. The sharing code only borrows it and calls RandomWord(0, 65520);
// quality and seeding are the owner's concern.
class RandomSource {
public:
    virtual ~RandomSource() = default;
    // A value between min and max inclusive.
    virtual word16 RandomWord(word16 min, word16 max) = 0;

protected:
    RandomSource() = default;
    RandomSource(const RandomSource&) = delete;
    RandomSource& operator=(const RandomSource&) = delete;
};

// A polynomial over GF(65521) with `degree` + 1 coefficients held in a SecBlock it owns (wiped when
// the polynomial is released); coefficient j belongs to x^j. Interpolation may lower `degree` below
// the block's last index, and the coefficients above it are then 0.
class Polynomial {
public:
    // The degree is held in 16 bits.
    static constexpr int MAX_DEGREE = 32766;

    // The constructors throw std::invalid_argument for a degree outside 0..MAX_DEGREE, for n outside
    // 1..MAX_DEGREE + 1 and for null points.
    // Allocates degree + 1 coefficients and leaves them for the caller to write.
    explicit Polynomial(int degree);
    // constantTerm, then degree random coefficients drawn in increasing order; random is only borrowed.
    Polynomial(RandomSource& random, int degree, word16 constantTerm);
    // The polynomial of degree below n through the n points (x[i], y[i]); the x must be distinct.
    Polynomial(const word16* x, const word16* y, int n);

    // The value at x, 0 <= x <= 32767.
    word16 Evaluate(std::int16_t x) const;

    int Degree() const { return degree; }
    int CoefficientCount() const { return static_cast<int>(coefficients.Size()); }
    // Coefficient j of the block, 0 <= j <= the degree it was made with; std::out_of_range otherwise.
    word16 Coefficient(int j) const { return coefficients[CheckedIndex(j)]; }
    void SetCoefficient(int j, word16 value) { coefficients[CheckedIndex(j)] = value; }

private:
    std::size_t CheckedIndex(int j) const {
        if (j < 0 || static_cast<std::size_t>(j) >= coefficients.Size()) ThrowIndexOutOfRange(j);
        return static_cast<std::size_t>(j);
    }
    [[noreturn]] void ThrowIndexOutOfRange(int j) const;

    std::int16_t degree;
    SecBlock<word16> coefficients;
};

}  // namespace parcelon
