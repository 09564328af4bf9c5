// SPDX-License-Identifier: MIT
// RowDecoder: rebuilds the symbols of one row of parcelon pieces from the values present,
// finding and correcting values that are wrong.
#pragma once

#include <vector>

#include "parcelon/share/Misc.h"

namespace parcelon {

// Decodes rows whose values were taken at one fixed set of positions. The values of a row should
// lie on one polynomial of degree below `needed` over GF(65521); the decoder returns that
// polynomial's coefficients and, when up to floor((count - needed) / 2) of the values disagree with
// it, says which ones (Berlekamp-Welch). Everything that depends only on the positions is computed
// when they are set, so a row whose values all agree costs one interpolation by a precomputed matrix
// and one check, without allocating; only a damaged row pays for solving a linear system.
// The decoder owns copies of the positions and its tables; it keeps nothing of the rows it decodes.
class RowDecoder {
public:
    enum class Status {
        Clean,      // every value lies on the polynomial
        Corrected,  // some values were wrong; `wrong` lists them
        Failed      // no polynomial of degree below `needed` is close enough to the values
    };

    struct Result {
        Status status = Status::Failed;
        // Indices into the row's values (and the decoder's positions) of the wrong values, ascending.
        std::vector<int> wrong;
    };

    // positions: count distinct field elements (0..65520); copied. Throws std::invalid_argument when
    // needed < 1, count < 0 or the positions are not distinct field elements. Fewer positions than
    // needed are accepted, but every row then fails to decode.
    RowDecoder(int needed, const word16* positions, int count);

    // Replaces the positions (same rules as the constructor) and recomputes the tables.
    void Reset(const word16* positions, int count);

    // values: Count() values, values[i] taken at Position(i). coefficients: Needed() elements,
    // receiving the polynomial's coefficients (of x^0 first), or zeros when decoding fails.
    // A value above 65520 is not a field element and always counts as wrong.
    Result Decode(const word16* values, word16* coefficients) const;

    int Needed() const { return needed; }
    int Count() const { return count; }
    // The most wrong values a row may hold and still be corrected: floor((count - needed) / 2).
    int MaxErrors() const { return count < needed ? 0 : (count - needed) / 2; }
    word16 Position(int index) const { return positions.at(static_cast<std::size_t>(index)); }

private:
    bool InterpolateFirst(const word16* values, word16* coefficients) const;
    bool RestAgrees(const word16* values, const word16* coefficients) const;
    Result DecodeWithErrors(const word16* values, word16* coefficients) const;
    void Fail(word16* coefficients) const;

    int needed;
    int count = 0;
    std::vector<word16> positions;
    // interpolation[r * needed + j]: coefficient of x^r of the Lagrange basis polynomial that is 1 at
    // positions[j] and 0 at the other first `needed` positions; the inverse Vandermonde matrix.
    std::vector<word32> interpolation;
    // powers[(j - needed) * needed + r] = positions[j]^r, for the positions past the first `needed`.
    std::vector<word32> powers;
};

}  // namespace parcelon
