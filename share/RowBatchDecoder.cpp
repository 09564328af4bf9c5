// SPDX-License-Identifier: MIT
// RowBatchDecoder: the syndrome check of a batch of rows by the punctured code's parity-check
// matrix, the interpolation of the rows that pass it, and the row decoder for the others.
#include "parcelon/share/RowBatchDecoder.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

namespace parcelon {
namespace {

// The prediction matrix of the first `needed` positions for the later ones: out[j][i] = L_i(x_(needed
// + j)). With w_i = 1 / prod over k != i of (x_i - x_k) and P(x) = prod over k of (x - x_k), both over
// the first positions, L_i(x) = w_i P(x) / (x - x_i).
std::unique_ptr<FieldMatrix> PredictionMatrix(const word16* x, int needed, int count, KernelChoice kernel) {
    std::vector<word32> weight(static_cast<std::size_t>(needed));
    for (int i = 0; i < needed; ++i) {
        word32 product = 1;
        for (int k = 0; k < needed; ++k)
            if (k != i) product = MulMod(product, SubMod(x[i], x[k]));
        weight[i] = InverseMod(product);  // nonzero: the positions are distinct
    }
    auto prediction = std::make_unique<FieldMatrix>(count - needed, needed, kernel);
    std::vector<word32> prefix(static_cast<std::size_t>(needed));
    for (int j = needed; j < count; ++j) {
        // prefix[i] = prod over k <= i of (x_j - x_k); prefix[needed - 1] = P(x_j), nonzero.
        word32 product = 1;
        for (int k = 0; k < needed; ++k) prefix[k] = product = MulMod(product, SubMod(x[j], x[k]));
        // One inversion for all: inverse = 1 / prefix[i] going down, so 1 / (x_j - x_i) =
        // inverse * prefix[i - 1], and inverse * (x_j - x_i) = 1 / prefix[i - 1].
        word32 inverse = InverseMod(product);
        for (int i = needed - 1; i >= 0; --i) {
            const word32 reciprocal = i == 0 ? inverse : MulMod(inverse, prefix[i - 1]);
            inverse = MulMod(inverse, SubMod(x[j], x[i]));
            const word32 basis = MulMod(MulMod(weight[i], product), reciprocal);  // w_i P(x_j) / (x_j - x_i)
            prediction->Set(j - needed, i, static_cast<word16>(basis));
        }
    }
    return prediction;
}

// v_j = 1 / prod over i != j of (x_j - x_i), over all `count` positions: the column multipliers of
// the dual of the code at those positions.
std::vector<word32> DualWeights(const word16* x, int count) {
    std::vector<word32> weight(static_cast<std::size_t>(count));
    for (int j = 0; j < count; ++j) {
        word32 product = 1;
        for (int i = 0; i < count; ++i)
            if (i != j) product = MulMod(product, SubMod(x[j], x[i]));
        weight[j] = InverseMod(product);
    }
    return weight;
}

// Berlekamp-Massey: the shortest recurrence s_i + sum over k = 1..L of c_k s_(i-k) = 0 that the
// sequence s satisfies for L <= i < s.size(); returns L and leaves c_0 = 1, c_1, ..., c_L in c.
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

// The positions must be distinct field elements, as for the row decoder.
void CheckDistinct(const word16* positions, int count) {
    std::vector<word16> sorted(positions, positions + count);
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end() || (count > 0 && sorted.back() >= PRIME))
        throw std::invalid_argument("RowBatchDecoder: positions must be distinct field elements");
}

bool BatchFits(int needed, int count) {
    return count >= needed && FieldMatrix::Fits(needed, needed) && (count == needed || FieldMatrix::Fits(count - needed, needed));
}

}  // namespace

RowBatchDecoder::RowBatchDecoder(int needed, const word16* positions, int count, KernelChoice kernel)
    : needed(needed), count(count) {
    if (!BatchFits(needed, count)) {  // every row goes through the row decoder, which checks the positions
        decoder = std::make_unique<RowDecoder>(needed, positions, count);
        return;
    }
    CheckDistinct(positions, count);
    interpolation = InverseVandermonde(positions, needed, needed, kernel);
    if (count > needed) prediction = PredictionMatrix(positions, needed, count, kernel);
    this->positions.assign(positions, positions + count);
    dualWeights = DualWeights(positions, count);
}

RowBatchDecoder::~RowBatchDecoder() = default;

const RowDecoder& RowBatchDecoder::Rows() {
    if (!decoder) decoder = std::make_unique<RowDecoder>(needed, positions.data(), count);
    return *decoder;
}

void RowBatchDecoder::Decode(const word16* values, std::size_t stride, std::size_t rows, word16* coefficients,
                             RowDecoder::Result* results) {
    if (!Batched()) {
        for (std::size_t g = 0; g < rows; ++g) DecodeOne(values, stride, g, coefficients, results[g]);
        return;
    }
    const std::size_t m = Needed(), n = Count();
    doubtful.assign(rows, 0);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t g = 0; g < rows; ++g) doubtful[g] |= values[i * stride + g] >= PRIME;
    if (prediction) {
        // The punctured code's codewords are the values of the polynomials f of degree below m, and
        // f(x) = sum over i < m of L_i(x) f(x_i): its parity-check matrix is H = [-prediction | I],
        // and the syndrome of row y is H y = y_later - prediction * y_first.
        predicted.resize((n - m) * rows);
        prediction->Apply(values, {1, stride}, rows, predicted.data(), {1, rows});
        for (std::size_t j = 0; j < n - m; ++j) {
            const word16* later = values + (m + j) * stride;
            const word16* guess = predicted.data() + j * rows;
            for (std::size_t g = 0; g < rows; ++g) doubtful[g] |= guess[g] != later[g];
        }
    }
    // A row of zero syndrome lies on the polynomial through its first m values: the inverse
    // Vandermonde matrix times those values gives its coefficients, as the row decoder's own check.
    interpolation->Apply(values, {1, stride}, rows, coefficients, {m, 1});
    for (std::size_t g = 0; g < rows; ++g) {
        if (doubtful[g]) {
            CorrectOne(values, stride, g, coefficients, results[g]);
        } else {
            results[g].status = RowDecoder::Status::Clean;
            results[g].wrong.clear();
        }
    }
}

// The row decoder's bounded-distance decoding by syndromes: with e = MaxErrors(), a polynomial that
// disagrees with at most e values is the only one, and the 2e syndromes locate those values. On
// entry the row's coefficients hold the interpolation of its first `needed` values.
void RowBatchDecoder::CorrectOne(const word16* values, std::size_t stride, std::size_t g, word16* coefficients,
                                 RowDecoder::Result& result) {
    const int n = Count(), m = Needed(), errors = (n - m) / 2, checks = n - m;  // errors = RowDecoder::MaxErrors()
    row.resize(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) row[i] = values[i * stride + g];
    word16* const out = coefficients + g * static_cast<std::size_t>(m);
    if (std::any_of(row.begin(), row.end(), [](word16 y) { return y >= PRIME; })) {
        result = Rows().Decode(row.data(), out);  // such a value is always wrong: the row decoder says how
        return;
    }
    result = {};
    // S_r = sum over j of v_j x_j^r y_j vanishes for r < n - m on the values of a polynomial f of
    // degree below m (it is the leading coefficient of the interpolation of x^r f through all n
    // positions), so the syndromes of y are those of its errors: S_r = sum over wrong j of
    // u_j x_j^r with u_j = v_j error_j, power sums whose shortest recurrence has the wrong
    // positions as roots.
    syndromes.assign(static_cast<std::size_t>(checks), 0);
    for (int j = 0; j < n; ++j) {
        word32 term = MulMod(dualWeights[j], row[j]);
        for (int r = 0; r < checks; ++r, term = MulMod(term, Position(j))) syndromes[r] = AddMod(syndromes[r], term);
    }
    const int length = ShortestRecurrence(syndromes.data(), static_cast<std::size_t>(2 * errors), locator, spare, previous);
    if (length > errors || !LocateErrors(length) || !ErrorSizes(length)) {
        std::fill_n(out, m, word16{0});
        return;
    }
    // y - error is the codeword; its first m values give the coefficients: out = Vinv (y - error)
    // = out - the columns of the wrong first values times their errors.
    for (std::size_t t = 0; t < located.size(); ++t) {
        const word32 error = MulMod(sizes[t], InverseMod(dualWeights[located[t]]));  // u_j / v_j
        if (error == 0) continue;
        result.wrong.push_back(located[t]);
        if (located[t] >= m) continue;
        for (int r = 0; r < m; ++r) out[r] = static_cast<word16>(SubMod(out[r], MulMod(interpolation->Get(r, located[t]), error)));
    }
    result.status = result.wrong.empty() ? RowDecoder::Status::Clean : RowDecoder::Status::Corrected;
}

// The positions that are roots of sigma(z) = z^L c(1/z) = sum over t of c_(L-t) z^t, ascending;
// true when there are as many as the recurrence is long.
bool RowBatchDecoder::LocateErrors(int length) {
    reversed.assign(static_cast<std::size_t>(length) + 1, 0);
    for (int t = 0; t <= length; ++t) reversed[t] = locator[static_cast<std::size_t>(length - t)];
    located.clear();
    for (int j = 0; j < Count() && static_cast<int>(located.size()) <= length; ++j)
        if (Horner(reversed.data(), length + 1, Position(j)) == 0) located.push_back(j);
    return static_cast<int>(located.size()) == length;
}

// sizes[t] = u at located[t], from S_r = sum over t of u_t x_t^r for r < L (a transposed
// Vandermonde system of distinct positions); true when the other syndromes, up to n - m, agree
// too, that is when y less the errors is a codeword.
bool RowBatchDecoder::ErrorSizes(int length) {
    const std::size_t width = static_cast<std::size_t>(length) + 1;
    system.assign(static_cast<std::size_t>(length) * width, 0);
    for (int t = 0; t < length; ++t) {
        word32 power = 1;
        for (int r = 0; r < length; ++r, power = MulMod(power, Position(located[t]))) system[r * width + t] = power;
    }
    for (int r = 0; r < length; ++r) system[r * width + length] = syndromes[r];
    sizes.resize(static_cast<std::size_t>(length));
    if (SolveLinearSystem(system, length, length, sizes) != length) return false;  // distinct positions: never singular
    for (std::size_t r = static_cast<std::size_t>(length); r < syndromes.size(); ++r) {
        word32 sum = 0;
        for (int t = 0; t < length; ++t) sum = AddMod(sum, MulMod(sizes[t], PowerMod(Position(located[t]), static_cast<word32>(r))));
        if (sum != syndromes[r]) return false;
    }
    return true;
}

void RowBatchDecoder::DecodeOne(const word16* values, std::size_t stride, std::size_t g, word16* coefficients,
                                RowDecoder::Result& result) {
    row.resize(static_cast<std::size_t>(Count()));
    for (std::size_t i = 0; i < row.size(); ++i) row[i] = values[i * stride + g];
    result = Rows().Decode(row.data(), coefficients + g * static_cast<std::size_t>(Needed()));
}

}  // namespace parcelon
