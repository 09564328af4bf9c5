// RowBatchDecoder: the syndrome check of a batch of rows by the punctured code's parity-check
// matrix, the interpolation of the rows that pass it, and the row decoder for the others.
#include "parcelon/share/RowBatchDecoder.h"

#include <algorithm>
#include <cstdint>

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
    for (int j = needed; j < count; ++j) {
        word32 all = 1;
        for (int k = 0; k < needed; ++k) all = MulMod(all, SubMod(x[j], x[k]));
        for (int i = 0; i < needed; ++i) {
            const word32 basis = MulMod(MulMod(weight[i], all), InverseMod(SubMod(x[j], x[i])));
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
int ShortestRecurrence(const std::vector<word32>& s, std::vector<word32>& c, std::vector<word32>& b,
                       std::vector<word32>& previous) {
    c.assign(s.size() + 1, 0);
    b.assign(s.size() + 1, 0);
    c[0] = b[0] = 1;
    int length = 0, shift = 1;
    word32 lastDiscrepancy = 1;
    for (std::size_t i = 0; i < s.size(); ++i) {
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

bool BatchFits(int needed, int count) {
    return count >= needed && FieldMatrix::Fits(needed, needed) && (count == needed || FieldMatrix::Fits(count - needed, needed));
}

}  // namespace

RowBatchDecoder::RowBatchDecoder(int needed, const word16* positions, int count, KernelChoice kernel)
    : decoder(needed, positions, count) {
    if (!BatchFits(needed, count)) return;  // every row goes through the row decoder
    interpolation = InverseVandermonde(positions, needed, needed, kernel);
    if (count > needed) prediction = PredictionMatrix(positions, needed, count, kernel);
    this->positions.assign(positions, positions + count);
    dualWeights = DualWeights(positions, count);
}

RowBatchDecoder::~RowBatchDecoder() = default;

void RowBatchDecoder::Decode(const word16* values, std::size_t stride, std::size_t rows, word16* coefficients,
                             RowDecoder::Result* results) {
    if (!Batched()) {
        for (std::size_t g = 0; g < rows; ++g) DecodeOne(values, stride, g, coefficients, results[g]);
        return;
    }
    const std::size_t m = Needed(), n = Count();
    suspect.assign(rows, 0);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t g = 0; g < rows; ++g) suspect[g] |= values[i * stride + g] >= PRIME;
    if (prediction) {
        // The punctured code's codewords are the values of the polynomials f of degree below m, and
        // f(x) = sum over i < m of L_i(x) f(x_i): its parity-check matrix is H = [-prediction | I],
        // and the syndrome of row y is H y = y_later - prediction * y_first.
        predicted.resize((n - m) * rows);
        prediction->Apply(values, {1, stride}, rows, predicted.data(), {1, rows});
        for (std::size_t j = 0; j < n - m; ++j) {
            const word16* later = values + (m + j) * stride;
            const word16* guess = predicted.data() + j * rows;
            for (std::size_t g = 0; g < rows; ++g) suspect[g] |= guess[g] != later[g];
        }
    }
    // A row of zero syndrome lies on the polynomial through its first m values: the inverse
    // Vandermonde matrix times those values gives its coefficients, as the row decoder's own check.
    interpolation->Apply(values, {1, stride}, rows, coefficients, {m, 1});
    for (std::size_t g = 0; g < rows; ++g) {
        if (suspect[g]) {
            CorrectOne(values, stride, g, coefficients, results[g]);
        } else {
            results[g].status = RowDecoder::Status::Clean;
            results[g].wrong.clear();
        }
    }
}

// The row decoder's bounded-distance decoding by syndromes: with e = MaxErrors(), a polynomial that
// disagrees with at most e values is the only one, and the 2e syndromes locate those values.
void RowBatchDecoder::CorrectOne(const word16* values, std::size_t stride, std::size_t g, word16* coefficients,
                                 RowDecoder::Result& result) {
    const int n = Count(), m = Needed(), errors = decoder.MaxErrors();
    row.resize(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) row[i] = values[i * stride + g];
    word16* const out = coefficients + g * static_cast<std::size_t>(m);
    if (std::any_of(row.begin(), row.end(), [](word16 y) { return y >= PRIME; })) {
        result = decoder.Decode(row.data(), out);  // such a value is always wrong: the row decoder says how
        return;
    }
    result = {};
    std::fill_n(out, m, word16{0});
    // S_r = sum over j of v_j x_j^r y_j vanishes for r < n - m on the values of a polynomial f of
    // degree below m (it is the leading coefficient of the interpolation of x^r f through all n
    // positions), so the syndromes of y are those of its errors: S_r = sum over wrong j of
    // (v_j error_j) x_j^r, power sums whose shortest recurrence has the wrong positions as roots.
    syndromes.assign(static_cast<std::size_t>(2 * errors), 0);
    for (int j = 0; j < n; ++j) {
        word32 term = MulMod(dualWeights[j], row[j]);
        for (int r = 0; r < 2 * errors; ++r, term = MulMod(term, Position(j))) syndromes[r] = AddMod(syndromes[r], term);
    }
    const int length = ShortestRecurrence(syndromes, locator, spare, previous);
    if (length > errors) return;
    // The wrong positions are the roots of sigma(z) = z^L c(1/z) = sum over t of c_(L-t) z^t.
    reversed.assign(static_cast<std::size_t>(length) + 1, 0);
    for (int t = 0; t <= length; ++t) reversed[t] = locator[static_cast<std::size_t>(length - t)];
    chosen.clear();
    int roots = 0;
    for (int j = 0; j < n; ++j) {
        if (Horner(reversed.data(), length + 1, Position(j)) == 0)
            ++roots;
        else if (static_cast<int>(chosen.size()) < m)
            chosen.push_back(j);
    }
    if (roots != length || static_cast<int>(chosen.size()) < m) return;
    Interpolate(out);
    // The polynomial through m values taken as right; it stands only if at most e values disagree.
    for (int j = 0; j < n; ++j)
        if (Horner(out, m, Position(j)) != row[j]) result.wrong.push_back(j);
    if (static_cast<int>(result.wrong.size()) > errors) {
        result = {};
        std::fill_n(out, m, word16{0});
        return;
    }
    result.status = result.wrong.empty() ? RowDecoder::Status::Clean : RowDecoder::Status::Corrected;
}

// out = the coefficients of the polynomial of degree below m through the values of `row` at the
// positions `chosen`: the inverse Vandermonde matrix of those positions times the values.
void RowBatchDecoder::Interpolate(word16* out) {
    const int m = Needed();
    chosenPositions.resize(chosen.size());
    for (std::size_t i = 0; i < chosen.size(); ++i) chosenPositions[i] = Position(chosen[i]);
    inverse.resize(static_cast<std::size_t>(m) * m);
    InverseVandermondeRows(chosenPositions.data(), m, m, inverse.data());
    for (int r = 0; r < m; ++r) {
        std::uint64_t sum = 0;
        // m < 2^16 products, each below 65521^2 < 2^32: the sum stays below 2^48.
        for (int i = 0; i < m; ++i) sum += static_cast<std::uint64_t>(inverse[static_cast<std::size_t>(r) * m + i]) * row[chosen[i]];
        out[r] = static_cast<word16>(Reduce(sum));
    }
}

void RowBatchDecoder::DecodeOne(const word16* values, std::size_t stride, std::size_t g, word16* coefficients,
                                RowDecoder::Result& result) {
    row.resize(static_cast<std::size_t>(Count()));
    for (std::size_t i = 0; i < row.size(); ++i) row[i] = values[i * stride + g];
    result = decoder.Decode(row.data(), coefficients + g * static_cast<std::size_t>(Needed()));
}

}  // namespace parcelon
