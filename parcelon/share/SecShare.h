// SPDX-License-Identifier: MIT
// Module SECSHARE: arithmetic in the prime field GF(65521) and Newton interpolation.
#pragma once

#include <array>
#include <cstdint>

#include "parcelon/share/Field.h"
#include "parcelon/share/Misc.h"

namespace parcelon {

// Plain functions on values and caller-given arrays, which they only read or fill: nothing here
// owns or keeps anything.

// Entry 0 is 0 and entry i (1 <= i <= 255) is the inverse of i modulo 65521, so the small position
// differences of interpolation need no division.
extern const std::array<word16, 256> inverseTable;

// The inverse of a modulo 65521 for -32767 <= a <= 32767; 0 for a = 0.
word16 FieldInverse(std::int16_t a);
// The inverse of a modulo 65521 by the extended Euclidean algorithm, for 256 <= a <= 32767.
word16 EuclidInverse(word16 a);
// out[j] = the Newton coefficient f[x0, ..., xj] of the n points (x[i], y[i]); the x are distinct.
void DividedDifferences(word32* out, const word16* x, const word16* y, int n);
// The value at x0 of the polynomial of degree below n through the n points (x[i], y[i]).
word16 InterpolateAt(word16 x0, const word16* x, const word16* y, int n);

}  // namespace parcelon
