// SPDX-License-Identifier: MIT
// Field: the Vandermonde matrix and its inverse, and linear systems by Gauss-Jordan elimination.
#include "parcelon/share/Field.h"

#include <utility>
#include <vector>

namespace parcelon {

void VandermondeRow(word32 x, int n, word32* out) {
    word32 power = 1;
    for (int r = 0; r < n; ++r, power = MulMod(power, x % PRIME)) out[r] = power;
}

void InverseVandermondeRows(const word16* x, int n, int rows, word32* out) {
    // master = prod over k of (X - x[k]); master[i] is the coefficient of X^i.
    std::vector<word32> master(static_cast<std::size_t>(n) + 1, 0);
    master[0] = 1;
    for (int k = 0; k < n; ++k) {
        const word32 minusX = SubMod(0, x[k] % PRIME);
        // (X - x[k]) c: coefficient i becomes c(i-1) - x[k] c(i)
        for (int i = k + 1; i >= 1; --i) master[i] = AddMod(master[i - 1], MulMod(minusX, master[i]));
        master[0] = MulMod(minusX, master[0]);
    }
    std::vector<word32> quotient(static_cast<std::size_t>(n));
    for (int j = 0; j < n; ++j) {
        // quotient = master / (X - x[j]) by synthetic division; it vanishes at every other x.
        const word32 xj = x[j] % PRIME;
        quotient[n - 1] = master[n];
        for (int i = n - 1; i >= 1; --i) quotient[i - 1] = AddMod(master[i], MulMod(xj, quotient[i]));
        // quotient(x[j]) = prod over k != j of (x[j] - x[k]), nonzero for distinct x
        const word32 scale = InverseMod(Horner(quotient.data(), n, xj));
        for (int r = 0; r < rows; ++r) out[static_cast<std::size_t>(r) * n + j] = MulMod(quotient[r], scale);
    }
}

int SolveLinearSystem(std::span<word32> a, int rows, int unknowns, std::span<word32> solution) {
    const int width = unknowns + 1;
    auto at = [&](int row, int column) -> word32& { return a[static_cast<std::size_t>(row) * width + column]; };
    std::vector<int> pivotColumn;
    int rank = 0;
    for (int column = 0; column < unknowns && rank < rows; ++column) {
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
    // The rows below the rank read 0 = right-hand side.
    for (int row = rank; row < rows; ++row)
        if (at(row, unknowns) != 0) return -1;
    for (int i = 0; i < unknowns; ++i) solution[i] = 0;
    for (int row = 0; row < rank; ++row) solution[pivotColumn[row]] = at(row, unknowns);
    return rank;
}

}  // namespace parcelon
