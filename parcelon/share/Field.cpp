// SPDX-License-Identifier: MIT
// Field: polynomial division, the Vandermonde matrix and its inverse, Lagrange interpolation at a
// point, linear systems by one Gauss-Jordan elimination, and Berlekamp-Massey.
#include "parcelon/share/Field.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace parcelon {

void DivideByMonic(word32* a, int terms, const word32* divisor, int e, word32* quotient) {
    for (int d = terms - 1; d >= e; --d) {
        const word32 q = a[d];
        quotient[d - e] = q;
        // a -= q X^(d - e) d(X); the divisor's leading 1 clears a[d].
        a[d] = 0;
        for (int t = 0; t < e; ++t) a[d - e + t] = SubMod(a[d - e + t], MulMod(q, divisor[t]));
    }
}

void VandermondeRow(word32 x, int n, word32* out) {
    word32 power = 1;
    for (int r = 0; r < n; ++r, power = MulMod(power, x % PRIME)) out[r] = power;
}

std::vector<word32> VanishingPolynomial(const word16* x, int n) {
    std::vector<word32> master(static_cast<std::size_t>(n) + 1, 0);
    master[0] = 1;
    for (int k = 0; k < n; ++k) {
        const word32 minusX = SubMod(0, x[k] % PRIME);
        // (X - x[k]) c: coefficient i becomes c(i-1) - x[k] c(i)
        for (int i = k + 1; i >= 1; --i) master[i] = AddMod(master[i - 1], MulMod(minusX, master[i]));
        master[0] = MulMod(minusX, master[0]);
    }
    return master;
}

void InverseVandermondeColumns(const word16* x, int n, int rows, const word32* master, int first, int last, word32* out) {
    // Each column's division and evaluation is a chain of n steps that wait on each other: the
    // columns go GROUP at a time, their steps interleaved, so that the chains overlap.
    constexpr int GROUP = 8;
    std::vector<word32> quotients(static_cast<std::size_t>(n) * GROUP);  // [i * GROUP + k]: column j + k's X^i
    word32* const q = quotients.data();
    for (int j = first; j < last; j += GROUP) {
        const int width = std::min(GROUP, last - j);
        word32 xj[GROUP] = {}, value[GROUP];
        for (int k = 0; k < width; ++k) xj[k] = x[j + k] % PRIME;
        // quotient = master / (X - x[j]) by synthetic division; it vanishes at every other x.
        for (int k = 0; k < GROUP; ++k) q[static_cast<std::size_t>(n - 1) * GROUP + k] = master[n];
        for (int i = n - 1; i >= 1; --i)
            for (int k = 0; k < GROUP; ++k)
                q[static_cast<std::size_t>(i - 1) * GROUP + k] = AddMod(master[i], MulMod(xj[k], q[static_cast<std::size_t>(i) * GROUP + k]));
        // quotient(x[j]) = prod over k != j of (x[j] - x[k]), nonzero for distinct x; by Horner's rule,
        // r * x + c <= 65520 * 65520 + 65520 < 2^32.
        for (int k = 0; k < GROUP; ++k) value[k] = q[static_cast<std::size_t>(n - 1) * GROUP + k];
        for (int i = n - 2; i >= 0; --i)
            for (int k = 0; k < GROUP; ++k) value[k] = (value[k] * xj[k] + q[static_cast<std::size_t>(i) * GROUP + k]) % PRIME;
        for (int k = 0; k < width; ++k) value[k] = InverseMod(value[k]);
        for (int r = 0; r < rows; ++r)
            for (int k = 0; k < width; ++k)
                out[static_cast<std::size_t>(r) * n + j + k] = MulMod(q[static_cast<std::size_t>(r) * GROUP + k], value[k]);
    }
}

void InverseVandermondeRows(const word16* x, int n, int rows, word32* out) {
    const std::vector<word32> master = VanishingPolynomial(x, n);  // master[i] is the coefficient of X^i
    InverseVandermondeColumns(x, n, rows, master.data(), 0, n, out);
}

void BarycentricWeights(const word16* x, int n, word32* out) {
    for (int j = 0; j < n; ++j) {
        word32 product = 1;
        for (int i = 0; i < n; ++i)
            if (i != j) product = MulMod(product, SubMod(x[j], x[i]));
        out[j] = InverseMod(product);  // nonzero: the elements are distinct
    }
}

void LagrangeBasisAt(const word16* x, int n, const word32* weights, word32 t, word32* out) {
    // With P(X) = prod over k of (X - x[k]), L_i(t) = w_i P(t) / (t - x[i]). out first holds the
    // prefix products: out[i] = prod over k <= i of (t - x[k]), so out[n - 1] = P(t), nonzero.
    word32 product = 1;
    for (int k = 0; k < n; ++k) out[k] = product = MulMod(product, SubMod(t, x[k]));
    // One inversion for all: inverse = 1 / prefix[i] going down, so 1 / (t - x[i]) =
    // inverse * prefix[i - 1], and inverse * (t - x[i]) = 1 / prefix[i - 1]. Step i reads the
    // prefix at i - 1 only, so the basis values take the prefixes' place from the top down.
    word32 inverse = InverseMod(product);
    for (int i = n - 1; i >= 0; --i) {
        const word32 reciprocal = i == 0 ? inverse : MulMod(inverse, out[i - 1]);
        inverse = MulMod(inverse, SubMod(t, x[i]));
        out[i] = MulMod(MulMod(weights[i], product), reciprocal);  // w_i P(t) / (t - x[i])
    }
}

namespace {

// The one Gauss-Jordan elimination: brings the first `pivots` columns of the rows x width matrix a
// (row-major) to reduced row echelon form, the row operations carried through the columns past them,
// and returns the rank; pivotColumn[k] is the column of row k's leading 1.
int ReduceRows(std::span<word32> a, int rows, int width, int pivots, std::vector<int>& pivotColumn) {
    auto at = [&](int row, int column) -> word32& { return a[static_cast<std::size_t>(row) * width + column]; };
    pivotColumn.clear();
    int rank = 0;
    for (int column = 0; column < pivots && rank < rows; ++column) {
        int pivot = rank;
        while (pivot < rows && at(pivot, column) == 0) ++pivot;
        if (pivot == rows) continue;  // a free unknown
        for (int c = 0; c < width; ++c) std::swap(at(pivot, c), at(rank, c));
        const word32 scale = InverseMod(at(rank, column));
        for (int c = column; c < width; ++c) at(rank, c) = MulMod(at(rank, c), scale);
        for (int row = 0; row < rows; ++row) {
            const word32 factor = at(row, column);
            if (row == rank || factor == 0) continue;
            // row -= factor * pivot row; the columns left of `column` are already 0 in the pivot row.
            for (int c = column; c < width; ++c) at(row, c) = SubMod(at(row, c), MulMod(factor, at(rank, c)));
        }
        pivotColumn.push_back(column);
        ++rank;
    }
    return rank;
}

}  // namespace

int SolveLinearSystem(std::span<word32> a, int rows, int unknowns, std::span<word32> solution) {
    const int width = unknowns + 1;
    std::vector<int> pivotColumn;
    const int rank = ReduceRows(a, rows, width, unknowns, pivotColumn);
    // The rows below the rank read 0 = right-hand side.
    for (int row = rank; row < rows; ++row)
        if (a[static_cast<std::size_t>(row) * width + unknowns] != 0) return -1;
    for (int i = 0; i < unknowns; ++i) solution[i] = 0;
    for (int row = 0; row < rank; ++row) solution[pivotColumn[row]] = a[static_cast<std::size_t>(row) * width + unknowns];
    return rank;
}

bool InvertMatrix(std::span<const word32> a, int size, std::span<word32> inverse) {
    const std::size_t n = static_cast<std::size_t>(size), width = 2 * n;
    // [a | I]: reduced to [I | a^-1] when a has full rank.
    std::vector<word32> augmented(n * width, 0);
    for (std::size_t r = 0; r < n; ++r) {
        std::copy_n(a.data() + r * n, n, augmented.data() + r * width);
        augmented[r * width + n + r] = 1;
    }
    std::vector<int> pivotColumn;
    if (ReduceRows(augmented, size, static_cast<int>(width), size, pivotColumn) < size) return false;
    for (std::size_t r = 0; r < n; ++r) std::copy_n(augmented.data() + r * width + n, n, inverse.data() + r * n);
    return true;
}

int ShortestRecurrence(const word32* s, std::size_t count, std::vector<word32>& c, std::vector<word32>& b,
                       std::vector<word32>& previous) {
    c.assign(count + 1, 0);
    b.assign(count + 1, 0);
    c[0] = b[0] = 1;
    int length = 0, shift = 1;
    word32 lastDiscrepancy = 1;
    for (std::size_t i = 0; i < count; ++i) {
        word32 discrepancy = s[i];
        for (int k = 1; k <= length; ++k) discrepancy = AddMod(discrepancy, MulMod(c[k], s[i - k]));
        if (discrepancy == 0) {
            ++shift;
            continue;
        }
        // c -= (d / d_last) x^shift b cancels the discrepancy at i and keeps the earlier terms.
        const word32 scale = MulMod(discrepancy, InverseMod(lastDiscrepancy));
        const bool grows = 2 * length <= static_cast<int>(i);
        if (grows) previous = c;
        for (std::size_t k = 0; k + shift < c.size(); ++k) c[k + shift] = SubMod(c[k + shift], MulMod(scale, b[k]));
        if (grows) {
            length = static_cast<int>(i) + 1 - length;
            b.swap(previous);
            lastDiscrepancy = discrepancy;
            shift = 1;
        } else {
            ++shift;
        }
    }
    return length;
}

}  // namespace parcelon
