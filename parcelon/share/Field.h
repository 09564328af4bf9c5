// SPDX-License-Identifier: MIT
// Field: arithmetic in GF(65521) from the primitives up: the reduction; multiply, power and
// inverse; Horner's rule; the Vandermonde matrix and its inverse; linear systems.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "parcelon/share/Misc.h"

namespace parcelon {

// p = 65521, the largest prime below 2^16: every element fits a word16, and every product of two
// elements plus one more element, at most 65521 * 65520 + 65520, fits a word32.
constexpr word32 PRIME = 65521;

// --- The reduction ---------------------------------------------------------------------------------

// x mod p for any sum of products, such as a dot product summed exactly in 64 bits.
constexpr word32 Reduce(std::uint64_t x) { return static_cast<word32>(x % PRIME); }

// --- Multiply, power and inverse (every operand a field element, 0..65520) -------------------------

constexpr word32 AddMod(word32 a, word32 b) {
    const word32 sum = a + b;  // a + b < 2 * 65521 < 2^32
    return sum >= PRIME ? sum - PRIME : sum;
}

constexpr word32 SubMod(word32 a, word32 b) {
    return a >= b ? a - b : a + PRIME - b;  // a - b + 65521 lies in 1..65520 when a < b
}

constexpr word32 MulMod(word32 a, word32 b) {
    return a * b % PRIME;  // a * b <= 65520^2 < 2^32
}

// base^exponent by squaring; base may be any word32 below 2^16.
constexpr word32 PowerMod(word32 base, word32 exponent) {
    word32 result = 1;
    for (base %= PRIME; exponent != 0; exponent >>= 1) {
        if (exponent & 1) result = MulMod(result, base);
        base = MulMod(base, base);
    }
    return result;
}

// The inverse of a nonzero a by Fermat's little theorem: a^(p-1) = 1, so a^(p-2) * a = 1.
constexpr word32 InverseMod(word32 a) { return PowerMod(a, PRIME - 2); }

// --- Horner's rule ---------------------------------------------------------------------------------

// The value at x (0..65520) of the polynomial with the n >= 1 coefficients c, x^0 first; the
// coefficients may be any word16 or field element. A lone coefficient comes back as it is.
template <typename Coefficient>
constexpr word32 Horner(const Coefficient* c, int n, word32 x) {
    word32 r = c[n - 1];
    // r * x + c(i) <= 65535 * 65520 + 65535 < 2^32
    for (int i = n - 2; i >= 0; --i) r = (r * x + c[i]) % PRIME;
    return r;
}

// --- Polynomial division ---------------------------------------------------------------------------

// Long division by a monic polynomial: a = q d + r, with a of `terms` coefficients (x^0 first, field
// elements) and d = X^e + divisor[e - 1] X^(e - 1) + ... + divisor[0], e <= terms. quotient receives
// the terms - e coefficients of q; a is left holding r in its e low coefficients and 0 above them.
void DivideByMonic(word32* a, int terms, const word32* divisor, int e, word32* quotient);

// --- The Vandermonde matrix and its inverse --------------------------------------------------------

// One row of the Vandermonde matrix: out[r] = x^r for r below n.
void VandermondeRow(word32 x, int n, word32* out);

// The first `rows` rows of the inverse of the Vandermonde matrix V[i][j] = x[i]^j of the n distinct
// field elements x (taken mod p): out[r * n + j] is the coefficient of X^r of the Lagrange basis
// polynomial that is 1 at x[j] and 0 at the others, so that this matrix times the values at the x
// gives the first `rows` coefficients of the interpolating polynomial.
void InverseVandermondeRows(const word16* x, int n, int rows, word32* out);
// The same in two steps, for a caller that shares the columns out over threads: the n + 1
// coefficients of prod over k of (X - x[k]), X^0 first; then columns first..last - 1 of out from
// them. Calls for disjoint ranges of columns may run at once.
std::vector<word32> VanishingPolynomial(const word16* x, int n);
void InverseVandermondeColumns(const word16* x, int n, int rows, const word32* vanishing, int first, int last, word32* out);

// --- Lagrange interpolation at a point -------------------------------------------------------------

// The barycentric weights of the n distinct field elements x: out[j] = 1 / prod over i != j of
// (x[j] - x[i]), so that the Lagrange basis polynomial that is 1 at x[j] and 0 at the others is
// L_j(X) = out[j] * prod over i != j of (X - x[i]).
void BarycentricWeights(const word16* x, int n, word32* out);

// The values at t of the Lagrange basis polynomials of the n distinct field elements x, whose
// barycentric weights are `weights`: out[i] = L_i(t). t is a field element not among the x.
void LagrangeBasisAt(const word16* x, int n, const word32* weights, word32 t, word32* out);

// --- Linear systems --------------------------------------------------------------------------------
// Solving and inverting share one Gauss-Jordan elimination, defined in Field.cpp.

// Brings the augmented matrix a (rows x (unknowns + 1), row-major, the right-hand side last) to
// reduced row echelon form by Gauss-Jordan elimination and writes into solution (unknowns elements)
// the solution whose free unknowns are 0. Returns the rank, or -1 when the equations contradict each
// other; a square system has one solution exactly when the rank is its size.
int SolveLinearSystem(std::span<word32> a, int rows, int unknowns, std::span<word32> solution);

// The inverse of the size x size matrix a (row-major, field elements) into inverse (size * size
// elements) by Gauss-Jordan elimination of [a | I]. Returns false, with inverse unspecified, when a
// is singular.
bool InvertMatrix(std::span<const word32> a, int size, std::span<word32> inverse);

// --- Linear recurrences ----------------------------------------------------------------------------

// Berlekamp-Massey: the shortest recurrence s_i + sum over k = 1..L of c_k s_(i-k) = 0 that the
// count elements s satisfy for L <= i < count. Returns L and leaves c_0 = 1, c_1, ..., c_L in c
// (count + 1 elements); b and previous are its working space, kept by the caller so that repeated
// calls need not allocate.
int ShortestRecurrence(const word32* s, std::size_t count, std::vector<word32>& c, std::vector<word32>& b,
                       std::vector<word32>& previous);

}  // namespace parcelon
