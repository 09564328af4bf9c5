// SPDX-License-Identifier: MIT
// RowBatchDecoder: the syndrome check of a batch of rows by the punctured code's parity-check
// matrix, the erased values solved for from the syndromes, the interpolation of the rows that pass,
// and the error decoder for the others.
#include "parcelon/share/RowBatchDecoder.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <utility>

#include "parcelon/share/ParallelThresholds.h"
#include "parcelon/share/Workers.h"

namespace parcelon {
namespace {

// The prediction matrix of the first `needed` positions for the later ones: out[j][i] = L_i(x_(needed
// + j)), the Lagrange basis of the first positions at the later ones.
std::unique_ptr<FieldMatrix> PredictionMatrix(const word16* x, int needed, int count, KernelChoice kernel) {
    std::vector<word32> weights(static_cast<std::size_t>(needed)), basis(static_cast<std::size_t>(needed));
    BarycentricWeights(x, needed, weights.data());
    auto prediction = std::make_unique<FieldMatrix>(count - needed, needed, kernel);
    for (int j = needed; j < count; ++j) {
        LagrangeBasisAt(x, needed, weights.data(), x[j], basis.data());
        prediction->SetRow(j - needed, basis);
    }
    return prediction;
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

// When the rows that need the error decoder are shared out (ParallelThresholds.h).
constexpr std::size_t MIN_CORRECTION_SHARE = parallel::CORRECTION_SHARE;
constexpr std::size_t PARTS_PER_WORKER = parallel::PARTS_PER_THREAD;

}  // namespace

// Everything that decoding rows with these erased positions takes beyond the decoder's matrices.
// With b erased values among the first `needed`, a row's b unknown values come from the syndromes
// at b later positions that are present (`equations`): the syndrome of the row with its erased
// values set to 0 is s = y_later - prediction * y_first, and for the row that the erasures hide,
// s_j = sum over erased first positions e of prediction[j][e] z_e. The other later positions that
// are present (`checks`) must agree with the z found; the erased later positions take no part.
struct RowBatchDecoder::Erasures {
    std::vector<int> erased;   // ascending indices into the decoder's positions
    std::vector<char> isErased;  // per index
    std::vector<int> present;  // the other indices, ascending
    std::vector<word16> presentPositions;
    // Per present index t: 1 / prod over the other present i of (x_t - x_i), the dual weights of the
    // code punctured to the present positions; empty when the decoder does not batch.
    std::vector<word32> weights;
    bool decodable = false;      // at least `needed` positions are present
    std::vector<int> basis;      // the erased indices below `needed`
    std::vector<int> equations;  // as many later present indices, whose syndromes give the erased values
    std::vector<int> checks;     // the other later present indices
    std::vector<word32> solve;      // basis x basis: the inverse of prediction[equations][basis]
    std::vector<word32> checkRows;  // checks x basis: prediction[checks][basis]
    std::vector<word32> columns;    // basis x needed: row u is column basis[u] of the interpolation
};

// The error decoder's working space, one per thread.
struct RowBatchDecoder::Scratch {
    std::vector<word16> row;
    std::vector<word32> syndromes, locator, spare, previous, reversed, system, sizes, solved;
    std::vector<std::uint64_t> sums;
    std::vector<int> located;  // the wrong positions found, ascending indices among those present
    std::vector<std::pair<int, word32>> found;  // the wrong values found: index and error
};

namespace {

// The positions among x[0..count) that are roots of sigma(z) = z^L c(1/z) = sum over t of c_(L-t)
// z^t, ascending; true when there are as many as the recurrence is long.
bool LocateErrors(std::vector<word32>& locator, std::vector<word32>& reversed, std::vector<int>& located, const word16* x,
                  int count, int length) {
    reversed.assign(static_cast<std::size_t>(length) + 1, 0);
    for (int t = 0; t <= length; ++t) reversed[t] = locator[static_cast<std::size_t>(length - t)];
    located.clear();
    for (int j = 0; j < count && static_cast<int>(located.size()) <= length; ++j)
        if (Horner(reversed.data(), length + 1, x[j]) == 0) located.push_back(j);
    return static_cast<int>(located.size()) == length;
}

// sizes[t] = u at located[t], from S_r = sum over t of u_t x_t^r for r < L (a transposed
// Vandermonde system of distinct positions); true when the other syndromes agree too, that is
// when y less the errors is a codeword.
bool ErrorSizes(const std::vector<word32>& syndromes, const std::vector<int>& located, std::vector<word32>& system,
                std::vector<word32>& sizes, const word16* x, int length) {
    const std::size_t width = static_cast<std::size_t>(length) + 1;
    system.assign(static_cast<std::size_t>(length) * width, 0);
    for (int t = 0; t < length; ++t) {
        word32 power = 1;
        for (int r = 0; r < length; ++r, power = MulMod(power, x[located[t]])) system[r * width + t] = power;
    }
    for (int r = 0; r < length; ++r) system[r * width + length] = syndromes[r];
    sizes.resize(static_cast<std::size_t>(length));
    if (SolveLinearSystem(system, length, length, sizes) != length) return false;  // distinct positions: never singular
    for (std::size_t r = static_cast<std::size_t>(length); r < syndromes.size(); ++r) {
        word32 sum = 0;
        for (int t = 0; t < length; ++t) sum = AddMod(sum, MulMod(sizes[t], PowerMod(x[located[t]], static_cast<word32>(r))));
        if (sum != syndromes[r]) return false;
    }
    return true;
}

}  // namespace

RowBatchDecoder::RowBatchDecoder(int needed, const word16* positions, int count, KernelChoice kernel)
    : needed(needed), count(count) {
    if (needed < 1) throw std::invalid_argument("RowBatchDecoder: needed must be at least 1");
    if (count < 0) throw std::invalid_argument("RowBatchDecoder: negative count of positions");
    if (count > 0 && !positions) throw std::invalid_argument("RowBatchDecoder: the positions are null");
    if (!BatchFits(needed, count)) {  // every row goes through the row decoder, which checks the positions
        decoder = std::make_unique<RowDecoder>(needed, positions, count);
        this->positions.assign(positions, positions + count);
        return;
    }
    CheckDistinct(positions, count);
    interpolation = InverseVandermonde(positions, needed, needed, kernel);
    if (count > needed) prediction = PredictionMatrix(positions, needed, count, kernel);
    this->positions.assign(positions, positions + count);
    dualWeights.resize(static_cast<std::size_t>(count));
    BarycentricWeights(positions, count, dualWeights.data());  // the dual code's column multipliers
    const std::size_t checks = static_cast<std::size_t>(count - needed);
    powers.resize(static_cast<std::size_t>(count) * checks);
    for (int j = 0; j < count; ++j) VandermondeRow(positions[j], static_cast<int>(checks), powers.data() + static_cast<std::size_t>(j) * checks);
    everyIndex.resize(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) everyIndex[static_cast<std::size_t>(i)] = i;
}

RowBatchDecoder::~RowBatchDecoder() = default;

const RowDecoder& RowBatchDecoder::Rows() const {
    std::call_once(rowsMade, [this] {
        if (!decoder) decoder = std::make_unique<RowDecoder>(needed, positions.data(), count);
    });
    return *decoder;
}

std::shared_ptr<const RowBatchDecoder::Erasures> RowBatchDecoder::Make(const std::vector<int>& indices) const {
    auto made = std::make_shared<Erasures>();
    Erasures& e = *made;
    e.erased = indices;
    e.isErased.assign(static_cast<std::size_t>(count), 0);
    for (const int i : indices) {
        if (i < 0 || i >= count || e.isErased[static_cast<std::size_t>(i)])
            throw std::invalid_argument("RowBatchDecoder: erased indices must be distinct indices of positions");
        e.isErased[static_cast<std::size_t>(i)] = 1;
    }
    for (int i = 0; i < count; ++i) {
        if (e.isErased[static_cast<std::size_t>(i)]) continue;
        e.present.push_back(i);
        e.presentPositions.push_back(positions[static_cast<std::size_t>(i)]);
    }
    e.decodable = static_cast<int>(e.present.size()) >= needed;
    if (!Batched() || !e.decodable) return made;
    for (const int p : e.present) {
        // 1 / prod over present i != p of (x_p - x_i) = v_p * prod over erased e of (x_p - x_e)
        word32 weight = dualWeights[static_cast<std::size_t>(p)];
        for (const int gone : indices) weight = MulMod(weight, SubMod(positions[static_cast<std::size_t>(p)], positions[static_cast<std::size_t>(gone)]));
        e.weights.push_back(weight);
    }
    for (const int i : indices)
        if (i < needed) e.basis.push_back(i);
    const std::size_t b = e.basis.size();
    for (int j = needed; j < count; ++j) {
        if (e.isErased[static_cast<std::size_t>(j)]) continue;
        (e.equations.size() < b ? e.equations : e.checks).push_back(j);
    }
    if (b == 0) return made;
    // Every square block of prediction is invertible: the code is MDS, so any `needed` positions
    // determine a codeword, and the present first positions with the equations' positions are needed.
    std::vector<word32> block(b * b);
    for (std::size_t t = 0; t < b; ++t)
        for (std::size_t u = 0; u < b; ++u) block[t * b + u] = prediction->Get(e.equations[t] - needed, e.basis[u]);
    e.solve.resize(b * b);
    if (!InvertMatrix(block, static_cast<int>(b), e.solve))
        throw std::logic_error("RowBatchDecoder: a square block of the prediction matrix is singular");
    for (const int k : e.checks)
        for (const int i : e.basis) e.checkRows.push_back(prediction->Get(k - needed, i));
    for (const int i : e.basis)
        for (int r = 0; r < needed; ++r) e.columns.push_back(interpolation->Get(r, i));
    return made;
}

std::shared_ptr<const RowBatchDecoder::Erasures> RowBatchDecoder::Erase(const std::vector<int>& indices) {
    if (const auto it = cached.find(indices); it != cached.end()) {
        recent.splice(recent.begin(), recent, it->second);
        return recent.front();
    }
    recent.push_front(Make(indices));
    cached.emplace(indices, recent.begin());
    if (recent.size() > CACHED_ERASURES) {
        cached.erase(recent.back()->erased);
        recent.pop_back();
    }
    return recent.front();
}

void RowBatchDecoder::Decode(const word16* values, std::size_t stride, std::size_t rows, word16* coefficients,
                             RowDecoder::Result* results) {
    // Without erasures the values are only read.
    const Run run{rows, nullptr};
    Decode(const_cast<word16*>(values), stride, std::span<const Run>(&run, 1), coefficients, results);
}

void RowBatchDecoder::Decode(word16* values, std::size_t stride, std::span<const Run> runs, word16* coefficients,
                             RowDecoder::Result* results, WorkerPool* workers) {
    std::size_t rows = 0;
    for (const Run& run : runs) {
        if (run.erased)
            for (const int e : run.erased->erased) std::fill_n(values + static_cast<std::size_t>(e) * stride + rows, run.rows, word16{0});
        rows += run.rows;
    }
    if (rows == 0) return;
    if (!Batched()) {
        DecodeUnbatched(values, stride, runs, coefficients, results);
        return;
    }
    const std::size_t m = Needed(), n = Count();
    doubtful.assign(rows, 0);
    for (std::size_t i = 0; i < n; ++i) {
        // The largest value first, a loop the compiler vectorizes; rows are marked only in the rare
        // column that holds a value above 65520.
        const word16* const column = values + i * stride;
        word16 largest = 0;
        for (std::size_t g = 0; g < rows; ++g) largest = std::max(largest, column[g]);
        if (largest < PRIME) continue;
        for (std::size_t g = 0; g < rows; ++g) doubtful[g] |= column[g] >= PRIME;
    }
    if (prediction) {
        // The punctured code's codewords are the values of the polynomials f of degree below m, and
        // f(x) = sum over i < m of L_i(x) f(x_i): its parity-check matrix is H = [-prediction | I],
        // and the syndrome of row y is H y = y_later - prediction * y_first.
        predicted.resize((n - m) * rows);
        prediction->Apply(values, {1, stride}, rows, predicted.data(), {1, rows}, workers);
    }
    std::size_t first = 0;
    for (const Run& run : runs) {
        CheckRun(values, stride, first, run, rows);
        first += run.rows;
    }
    // A row of zero syndrome lies on the polynomial through its first m values: the inverse
    // Vandermonde matrix times those values gives its coefficients, as the row decoder's own check.
    interpolation->Apply(values, {1, stride}, rows, coefficients, {m, 1}, workers);
    doubtfulRows.clear();
    std::vector<word32> syndromes;
    first = 0;
    for (const Run& run : runs) {
        const Erasures* erased = run.erased.get();
        for (std::size_t g = first; g < first + run.rows; ++g) {
            if (erased && !erased->decodable) {
                std::fill_n(coefficients + g * m, m, word16{0});
                results[g] = {};
            } else if (doubtful[g]) {
                doubtfulRows.push_back({g, erased});
            } else {
                results[g].status = RowDecoder::Status::Clean;
                results[g].wrong.clear();
                if (!erased || erased->basis.empty()) continue;
                syndromes.clear();
                for (const int j : erased->equations)
                    syndromes.push_back(SubMod(values[static_cast<std::size_t>(j) * stride + g], predicted[(j - m) * rows + g]));
                Complete(*erased, syndromes.data(), coefficients + g * m);
            }
        }
        first += run.rows;
    }
    CorrectAll(values, stride, rows, coefficients, results, workers);
}

// Marks the rows of the run whose syndrome, at the later positions that are present, is not that
// of its erased first values alone.
void RowBatchDecoder::CheckRun(const word16* values, std::size_t stride, std::size_t first, const Run& run, std::size_t rows) {
    const std::size_t m = Needed(), n = Count();
    const Erasures* erased = run.erased.get();
    if (!prediction || (erased && !erased->decodable)) return;
    char* const marks = doubtful.data() + first;
    if (!erased || erased->basis.empty()) {
        for (std::size_t j = m; j < n; ++j) {
            if (erased && erased->isErased[j]) continue;
            const word16* later = values + j * stride + first;
            const word16* guess = predicted.data() + (j - m) * rows + first;
            // Most rows agree: whether any differs is a reduction the compiler vectorizes.
            bool differs = false;
            for (std::size_t g = 0; g < run.rows; ++g) differs |= guess[g] != later[g];
            if (!differs) continue;
            for (std::size_t g = 0; g < run.rows; ++g) marks[g] |= guess[g] != later[g];
        }
        return;
    }
    const std::size_t b = erased->basis.size();
    std::vector<word32> s(b), z(b);
    for (std::size_t g = 0; g < run.rows; ++g) {
        if (marks[g]) continue;  // a value above 65520: the error decoder's anyway
        auto syndrome = [&](int j) {
            return SubMod(values[static_cast<std::size_t>(j) * stride + first + g], predicted[(j - m) * rows + first + g]);
        };
        for (std::size_t t = 0; t < b; ++t) s[t] = syndrome(erased->equations[t]);
        for (std::size_t u = 0; u < b; ++u) {
            word32 sum = 0;
            for (std::size_t t = 0; t < b; ++t) sum = AddMod(sum, MulMod(erased->solve[u * b + t], s[t]));
            z[u] = sum;
        }
        for (std::size_t k = 0; k < erased->checks.size() && !marks[g]; ++k) {
            word32 expected = 0;
            for (std::size_t u = 0; u < b; ++u) expected = AddMod(expected, MulMod(erased->checkRows[k * b + u], z[u]));
            marks[g] = expected != syndrome(erased->checks[k]);
        }
    }
}

// out += the interpolation's columns at the erased first positions times their values z, solved
// from the syndromes at the equations' positions: the coefficients of the row with them filled in.
void RowBatchDecoder::Complete(const Erasures& erased, const word32* syndromes, word16* out) const {
    const std::size_t b = erased.basis.size(), m = Needed();
    for (std::size_t u = 0; u < b; ++u) {
        word32 z = 0;
        for (std::size_t t = 0; t < b; ++t) z = AddMod(z, MulMod(erased.solve[u * b + t], syndromes[t]));
        if (z == 0) continue;
        const word32* column = erased.columns.data() + u * m;
        for (std::size_t r = 0; r < m; ++r) out[r] = static_cast<word16>(AddMod(out[r], MulMod(column[r], z)));
    }
}

void RowBatchDecoder::CorrectAll(const word16* values, std::size_t stride, std::size_t rows, word16* coefficients,
                                 RowDecoder::Result* results, WorkerPool* workers) {
    if (doubtfulRows.empty()) return;
    const std::size_t n = Count(), checks = n - Needed();
    const std::size_t work = doubtfulRows.size() * n * std::max<std::size_t>(checks, 1);
    std::size_t parts = 1;
    if (workers)
        parts = std::min({doubtfulRows.size(), PARTS_PER_WORKER * static_cast<std::size_t>(workers->Size()),
                          std::max<std::size_t>(work / MIN_CORRECTION_SHARE, 1)});
    while (scratches.size() < parts) scratches.push_back(std::make_unique<Scratch>());
    auto decodePart = [&](int part) {
        const std::size_t begin = doubtfulRows.size() * static_cast<std::size_t>(part) / parts;
        const std::size_t end = doubtfulRows.size() * (static_cast<std::size_t>(part) + 1) / parts;
        for (std::size_t d = begin; d < end; ++d) {
            const Doubtful& row = doubtfulRows[d];
            CorrectOne(values, stride, rows, row, coefficients, results[row.row], *scratches[static_cast<std::size_t>(part)]);
        }
    };
    if (parts == 1)
        decodePart(0);
    else
        workers->Run(static_cast<int>(parts), decodePart);
}

// The row decoder's bounded-distance decoding by syndromes, over the positions present: with e =
// MaxErrors() of those, a polynomial that disagrees with at most e values is the only one, and the
// 2e syndromes locate those values. On entry the row's coefficients hold the interpolation of its
// first `needed` values, the erased ones taken as 0.
void RowBatchDecoder::CorrectOne(const word16* values, std::size_t stride, std::size_t rows, const Doubtful& doubtfulRow,
                                 word16* coefficients, RowDecoder::Result& result, Scratch& scratch) const {
    const Erasures* erased = doubtfulRow.erased;
    const std::size_t g = doubtfulRow.row;
    const std::vector<int>& active = erased ? erased->present : everyIndex;
    const word16* const x = erased ? erased->presentPositions.data() : positions.data();
    const word32* const weights = erased ? erased->weights.data() : dualWeights.data();
    const int n = static_cast<int>(active.size()), m = Needed();
    const int errors = (n - m) / 2, checks = n - m;  // errors = RowDecoder::MaxErrors() over these positions
    std::vector<word16>& row = scratch.row;
    row.resize(static_cast<std::size_t>(n));
    for (int t = 0; t < n; ++t) row[t] = values[static_cast<std::size_t>(active[t]) * stride + g];
    word16* const out = coefficients + g * static_cast<std::size_t>(m);
    if (std::any_of(row.begin(), row.end(), [](word16 y) { return y >= PRIME; })) {
        // Such a value is always wrong: the row decoder says how.
        if (!erased) {
            result = Rows().Decode(row.data(), out);
            return;
        }
        result = RowDecoder(m, x, n).Decode(row.data(), out);
        for (int& wrong : result.wrong) wrong = active[static_cast<std::size_t>(wrong)];
        return;
    }
    result = {};
    // S_r = sum over j of v_j x_j^r y_j vanishes for r < n - m on the values of a polynomial f of
    // degree below m (it is the leading coefficient of the interpolation of x^r f through all n
    // positions), so the syndromes of y are those of its errors: S_r = sum over wrong j of
    // u_j x_j^r with u_j = v_j error_j, power sums whose shortest recurrence has the wrong
    // positions as roots.
    std::vector<std::uint64_t>& sums = scratch.sums;
    sums.assign(static_cast<std::size_t>(checks), 0);
    for (int t = 0; t < n; ++t) {
        const std::uint64_t term = MulMod(weights[t], row[t]);
        // x_j^r for the r below the punctured code's checks, at most the decoder's.
        const word32* const power = powers.data() + static_cast<std::size_t>(active[t]) * static_cast<std::size_t>(Count() - Needed());
        // n < 2^16 products below 65521^2 < 2^32: every sum stays below 2^48.
        for (int r = 0; r < checks; ++r) sums[r] += term * power[r];
    }
    std::vector<word32>& syndromes = scratch.syndromes;
    syndromes.resize(static_cast<std::size_t>(checks));
    for (int r = 0; r < checks; ++r) syndromes[r] = Reduce(sums[r]);
    const int length =
        ShortestRecurrence(syndromes.data(), static_cast<std::size_t>(2 * errors), scratch.locator, scratch.spare, scratch.previous);
    if (length > errors || !LocateErrors(scratch.locator, scratch.reversed, scratch.located, x, n, length) ||
        !ErrorSizes(syndromes, scratch.located, scratch.system, scratch.sizes, x, length)) {
        std::fill_n(out, m, word16{0});
        return;
    }
    // y - error is the codeword; its first m values give the coefficients: out = Vinv (y - error)
    // = out - the columns of the wrong first values times their errors.
    scratch.found.clear();
    for (std::size_t t = 0; t < scratch.located.size(); ++t) {
        const word32 error = MulMod(scratch.sizes[t], InverseMod(weights[scratch.located[t]]));  // u_j / v_j
        if (error == 0) continue;
        const int j = active[static_cast<std::size_t>(scratch.located[t])];
        result.wrong.push_back(j);
        scratch.found.emplace_back(j, error);
        if (j >= m) continue;
        for (int r = 0; r < m; ++r) out[r] = static_cast<word16>(SubMod(out[r], MulMod(interpolation->Get(r, j), error)));
    }
    if (erased && !erased->basis.empty()) {
        // The corrected row's syndromes at the equations' positions give its erased first values:
        // s'_j = (y_j - error_j) - prediction[j] (y_first - error_first).
        std::vector<word32>& corrected = scratch.solved;
        corrected.clear();
        for (const int j : erased->equations) {
            word32 s = SubMod(values[static_cast<std::size_t>(j) * stride + g], predicted[static_cast<std::size_t>(j - m) * rows + g]);
            for (const auto& [i, error] : scratch.found) {
                if (i == j) s = SubMod(s, error);
                if (i < m) s = AddMod(s, MulMod(prediction->Get(j - m, i), error));
            }
            corrected.push_back(s);
        }
        Complete(*erased, corrected.data(), out);
    }
    result.status = result.wrong.empty() ? RowDecoder::Status::Clean : RowDecoder::Status::Corrected;
}

// Every row through a row decoder: the decoder's own, or one over the positions a run leaves.
void RowBatchDecoder::DecodeUnbatched(const word16* values, std::size_t stride, std::span<const Run> runs,
                                      word16* coefficients, RowDecoder::Result* results) {
    std::vector<word16> row;
    std::size_t g = 0;
    for (const Run& run : runs) {
        const Erasures* erased = run.erased.get();
        std::unique_ptr<RowDecoder> punctured;
        if (erased) punctured = std::make_unique<RowDecoder>(needed, erased->presentPositions.data(), static_cast<int>(erased->present.size()));
        const RowDecoder& rowDecoder = punctured ? *punctured : Rows();
        for (const std::size_t end = g + run.rows; g < end; ++g) {
            row.clear();
            for (int i = 0; i < count; ++i)
                if (!erased || !erased->isErased[static_cast<std::size_t>(i)]) row.push_back(values[static_cast<std::size_t>(i) * stride + g]);
            results[g] = rowDecoder.Decode(row.data(), coefficients + g * static_cast<std::size_t>(needed));
            if (erased)
                for (int& wrong : results[g].wrong) wrong = erased->present[static_cast<std::size_t>(wrong)];
        }
    }
}

}  // namespace parcelon
