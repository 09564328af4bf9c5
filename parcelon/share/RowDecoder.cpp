// SPDX-License-Identifier: MIT
// RowDecoder: interpolation by a precomputed inverse Vandermonde matrix with a consistency check,
// and Berlekamp-Welch error correction for the rows that fail the check.
#include "parcelon/share/RowDecoder.h"

#include <cstdint>
#include <stdexcept>
#include <utility>

#include "parcelon/share/Field.h"

namespace parcelon {
namespace {

using word64 = std::uint64_t;

}  // namespace

RowDecoder::RowDecoder(int needed, const word16* positions, int count) : needed(needed) {
    if (needed < 1) throw std::invalid_argument("RowDecoder: needed must be at least 1");
    Reset(positions, count);
}

void RowDecoder::Reset(const word16* newPositions, int newCount) {
    if (newCount < 0) throw std::invalid_argument("RowDecoder: negative count of positions");
    std::vector<word16> copy(newPositions, newPositions + newCount);
    std::vector<bool> seen(PRIME, false);
    for (word16 x : copy) {
        if (x >= PRIME || seen[x])
            throw std::invalid_argument("RowDecoder: positions must be distinct field elements");
        seen[x] = true;
    }
    positions = std::move(copy);
    count = newCount;
    interpolation.clear();
    powers.clear();
    if (count < needed) return;

    const std::size_t m = needed;
    interpolation.assign(m * m, 0);
    InverseVandermondeRows(positions.data(), needed, needed, interpolation.data());
    powers.assign((count - m) * m, 0);
    for (std::size_t j = m; j < static_cast<std::size_t>(count); ++j) VandermondeRow(positions[j], needed, &powers[(j - m) * m]);
}

RowDecoder::Result RowDecoder::Decode(const word16* values, word16* coefficients) const {
    if (count < needed) {
        Fail(coefficients);
        return {};
    }
    if (InterpolateFirst(values, coefficients) && RestAgrees(values, coefficients))
        return {Status::Clean, {}};
    return DecodeWithErrors(values, coefficients);
}

// coefficients = the inverse Vandermonde matrix times the first `needed` values. False, with the
// coefficients unwritten, when one of those values is not a field element.
bool RowDecoder::InterpolateFirst(const word16* values, word16* coefficients) const {
    const std::size_t m = needed;
    for (std::size_t j = 0; j < m; ++j)
        if (values[j] >= PRIME) return false;
    const word32* row = interpolation.data();
    for (std::size_t r = 0; r < m; ++r, row += m) {
        word64 sum = 0;
        // m < 2^16 products, each below 65521^2 < 2^32: the sum stays below 2^48.
        for (std::size_t j = 0; j < m; ++j) sum += static_cast<word64>(row[j]) * values[j];
        coefficients[r] = static_cast<word16>(sum % PRIME);
    }
    return true;
}

// Whether every value past the first `needed` is the polynomial's value at its position.
bool RowDecoder::RestAgrees(const word16* values, const word16* coefficients) const {
    const std::size_t m = needed;
    const word32* row = powers.data();
    for (std::size_t j = m; j < static_cast<std::size_t>(count); ++j, row += m) {
        word64 sum = 0;
        // m < 2^16 products, each below 65521^2 < 2^32: the sum stays below 2^48.
        for (std::size_t r = 0; r < m; ++r) sum += static_cast<word64>(row[r]) * coefficients[r];
        if (sum % PRIME != values[j]) return false;
    }
    return true;
}

// Berlekamp-Welch with e = MaxErrors(): find E, monic of degree e, and Q, of degree below needed + e,
// with Q(x_j) = y_j E(x_j) for every j. If a polynomial f disagrees with at most e values, every
// solution has Q = f E (Q E' - Q' E has degree below needed + 2e <= count and vanishes at every
// position), so f = Q / E; otherwise the division or the final count of disagreements fails.
RowDecoder::Result RowDecoder::DecodeWithErrors(const word16* values, word16* coefficients) const {
    const int errors = MaxErrors();
    const int qTerms = needed + errors;
    const int unknowns = qTerms + errors;  // Q's coefficients, then E's below x^e
    const std::size_t width = unknowns + 1;
    SecBlock<word32> system(count * width);
    for (int j = 0; j < count; ++j) {
        const word32 x = positions[j];
        // A value above 65520 enters reduced; the final comparison still counts it as wrong.
        const word32 y = values[j] % PRIME;
        word32* row = &system[j * width];
        word32 power = 1;
        for (int t = 0; t < qTerms; ++t, power = MulMod(power, x)) row[t] = power;
        // Q(x) - y * (e_0 + e_1 x + ... + e_(e-1) x^(e-1)) = y * x^e
        power = 1;
        for (int t = 0; t < errors; ++t, power = MulMod(power, x)) row[qTerms + t] = SubMod(0, MulMod(y, power));
        row[unknowns] = MulMod(y, power);  // power = x^e here
    }
    // A contradictory system or a nonzero remainder means no polynomial is close enough; the final
    // count of disagreements would refuse such a row too, these only stop earlier.
    SecBlock<word32> solution(unknowns);
    if (SolveLinearSystem({system.data(), system.Size()}, count, unknowns, {solution.data(), solution.Size()}) < 0) {
        Fail(coefficients);
        return {};
    }

    // Q divided by the monic E; the remainder stays in the low e coefficients of rest.
    SecBlock<word32> rest(qTerms);
    for (int t = 0; t < qTerms; ++t) rest[t] = solution[t];
    SecBlock<word32> quotient(needed);
    DivideByMonic(rest.data(), qTerms, solution.data() + qTerms, errors, quotient.data());
    for (int t = 0; t < errors; ++t) {
        if (rest[t] != 0) {
            Fail(coefficients);
            return {};
        }
    }

    Result result;
    for (int j = 0; j < count; ++j)
        if (Horner(quotient.data(), needed, positions[j]) != values[j]) result.wrong.push_back(j);
    if (static_cast<int>(result.wrong.size()) > errors) {
        Fail(coefficients);
        return {};
    }
    for (int r = 0; r < needed; ++r) coefficients[r] = static_cast<word16>(quotient[r]);
    result.status = result.wrong.empty() ? Status::Clean : Status::Corrected;
    return result;
}

void RowDecoder::Fail(word16* coefficients) const {
    for (int r = 0; r < needed; ++r) coefficients[r] = 0;
}

}  // namespace parcelon
