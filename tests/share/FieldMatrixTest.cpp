// SPDX-License-Identifier: MIT
// FieldMatrix and the batched fork and join: the AVX2 kernel against its scalar twin and both
// against the field arithmetic, and pieces that do not depend on the kernel or on batching.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "parcelon/share/FieldMatrix.h"
#include "parcelon/share/Polynomial.h"
#include "parcelon/share/SecShare.h"
#include "parcelon/share/ShareFork.h"
#include "parcelon/share/ShareJoin.h"
#include "parcelon/share/Workers.h"
#include "share/ShareTestSupport.h"

namespace parcelon {
namespace {

using test::Bytes;

std::vector<word16> RandomWords(std::mt19937& rng, std::size_t count, word16 largest) {
    std::vector<word16> words(count);
    for (word16& w : words) w = static_cast<word16>(std::uniform_int_distribution<unsigned>(0, largest)(rng));
    return words;
}

// The matrix with the given elements for the given kernel.
std::unique_ptr<FieldMatrix> MakeMatrix(int rows, int columns, const std::vector<word16>& elements, KernelChoice kernel) {
    auto matrix = std::make_unique<FieldMatrix>(rows, columns, kernel);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) matrix->Set(r, c, elements[static_cast<std::size_t>(r) * columns + c]);
    return matrix;
}

struct Shape {
    int rows, columns;
    std::size_t count;
};

TEST(FieldMatrix, KernelsAgreeWithTheFieldArithmeticForEveryShapeAndLayout) {
    const Shape shapes[] = {{1, 1, 1},   {3, 2, 37},   {2, 2, 100},   {8, 5, 33},     {9, 4, 17},
                            {15, 10, 51}, {12, 3, 4},  {210, 140, 5}, {140, 140, 19}, {999, 3, 7}};
    std::mt19937 rng(7);
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(std::to_string(shape.rows) + "x" + std::to_string(shape.columns));
        const auto elements = RandomWords(rng, static_cast<std::size_t>(shape.rows) * shape.columns, PRIME - 1);
        // Inputs up to 65535: words above 65520 count as their residue.
        const auto in = RandomWords(rng, shape.count * shape.columns, 65535);
        std::vector<word16> expected(shape.count * shape.rows);
        for (std::size_t g = 0; g < shape.count; ++g)
            for (int r = 0; r < shape.rows; ++r) {
                word32 sum = 0;
                for (int c = 0; c < shape.columns; ++c)
                    sum = (sum + elements[static_cast<std::size_t>(r) * shape.columns + c] * (in[g * shape.columns + c] % PRIME)) % PRIME;
                expected[g * shape.rows + r] = static_cast<word16>(sum);
            }
        // The same inputs column after column.
        std::vector<word16> columnsFirst(in.size());
        for (std::size_t g = 0; g < shape.count; ++g)
            for (int c = 0; c < shape.columns; ++c) columnsFirst[c * shape.count + g] = in[g * shape.columns + c];
        for (const KernelChoice kernel : {KernelChoice::Scalar, KernelChoice::Fastest}) {
            if (kernel == KernelChoice::Fastest && !Avx2Supported()) continue;
            SCOPED_TRACE(kernel == KernelChoice::Fastest ? "AVX2" : "scalar");
            auto matrix = MakeMatrix(shape.rows, shape.columns, elements, kernel);
            std::vector<word16> rowsFirst(expected.size()), rowsLast(expected.size());
            matrix->Apply(in.data(), {static_cast<std::size_t>(shape.columns), 1}, shape.count, rowsFirst.data(),
                          {static_cast<std::size_t>(shape.rows), 1});
            EXPECT_EQ(rowsFirst, expected);
            matrix->Apply(columnsFirst.data(), {1, shape.count}, shape.count, rowsLast.data(), {1, shape.count});
            for (std::size_t g = 0; g < shape.count; ++g)
                for (int r = 0; r < shape.rows; ++r)
                    ASSERT_EQ(rowsLast[r * shape.count + g], expected[g * shape.rows + r]) << "group " << g << " row " << r;
            // Side by side in, row after row out: the fork's layout.
            std::vector<word16> forkLayout(expected.size());
            matrix->Apply(in.data(), {static_cast<std::size_t>(shape.columns), 1}, shape.count, forkLayout.data(), {1, shape.count});
            EXPECT_EQ(forkLayout, rowsLast);
        }
    }
}

// With a pool, a batch big enough is split over the workers, in tiles of rows by blocks of vectors
// or, for results that go back into vectors, by blocks of vectors with their pairing and placing:
// the words are those of one thread for every layout, with counts that leave a partial last block,
// shapes with odd sides and with more rows and blocks than one tile takes.
TEST(FieldMatrix, APoolGivesTheWordsOfOneThreadForEveryLayout) {
    const Shape shapes[] = {{140, 140, 16 * 30 + 5}, {141, 139, 16 * 27 + 13}, {64, 300, 437}, {999, 10, 850}};
    std::mt19937 rng(11);
    WorkerPool pool(5);
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(std::to_string(shape.rows) + "x" + std::to_string(shape.columns));
        const auto elements = RandomWords(rng, static_cast<std::size_t>(shape.rows) * shape.columns, PRIME - 1);
        const auto in = RandomWords(rng, shape.count * shape.columns, 65535);
        const std::size_t rows = static_cast<std::size_t>(shape.rows), columns = static_cast<std::size_t>(shape.columns);
        const MatrixLayout sideBySideIn{columns, 1}, columnsIn{1, shape.count};
        const MatrixLayout vectorsOut{rows, 1}, rowsOut{1, shape.count};
        const std::pair<MatrixLayout, MatrixLayout> layouts[] = {
            {columnsIn, vectorsOut}, {sideBySideIn, vectorsOut}, {sideBySideIn, rowsOut}, {columnsIn, rowsOut}};
        for (const KernelChoice kernel : {KernelChoice::Scalar, KernelChoice::Fastest}) {
            if (kernel == KernelChoice::Fastest && !Avx2Supported()) continue;
            auto matrix = MakeMatrix(shape.rows, shape.columns, elements, kernel);
            ASSERT_TRUE(matrix->WorthSplitting(shape.count));
            for (const auto& [inLayout, outLayout] : layouts) {
                std::vector<word16> alone(shape.count * rows), split(shape.count * rows, 7);
                matrix->Apply(in.data(), inLayout, shape.count, alone.data(), outLayout);
                matrix->Apply(in.data(), inLayout, shape.count, split.data(), outLayout, &pool);
                EXPECT_EQ(split, alone) << (kernel == KernelChoice::Fastest ? "AVX2" : "scalar") << ", input group "
                                        << inLayout.group << ", output group " << outLayout.group;
            }
        }
    }
}

// Elements and inputs at the edges of the balanced range (32760, 32761 = -32760), at the ends of the
// field and above it, so that product pairs and their sums reach their largest magnitudes, up to the
// widest matrix.
TEST(FieldMatrix, KernelsAgreeOnValuesAtTheEdgesOfTheirRanges) {
    const word16 edges[] = {0, 1, 32760, 32761, 65519, 65520, 65521, 65535};
    const Shape shapes[] = {{2, 2, 40}, {3, 1, 33}, {5, 7, 50}, {4, 1024, 19}, {17, 64, 16}};
    std::mt19937 rng(3);
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(std::to_string(shape.rows) + "x" + std::to_string(shape.columns));
        for (const bool uniform : {true, false}) {
            // Uniform: every element and input 32761, the largest sum of every row; else random edges.
            auto pick = [&](word16 largest) {
                if (uniform) return word16{32761};
                word16 w;
                do w = edges[std::uniform_int_distribution<int>(0, 7)(rng)];
                while (w > largest);
                return w;
            };
            std::vector<word16> elements(static_cast<std::size_t>(shape.rows) * shape.columns), in(shape.count * shape.columns);
            for (word16& e : elements) e = pick(PRIME - 1);
            for (word16& w : in) w = pick(65535);
            std::vector<word16> expected(shape.count * shape.rows), got(expected.size());
            MakeMatrix(shape.rows, shape.columns, elements, KernelChoice::Scalar)
                ->Apply(in.data(), {static_cast<std::size_t>(shape.columns), 1}, shape.count, expected.data(),
                        {static_cast<std::size_t>(shape.rows), 1});
            // The same inputs column after column take the pairing path of either table, which the
            // scalar table's row-major kernel for vectors side by side must agree with.
            std::vector<word16> columnsFirst(in.size());
            for (std::size_t g = 0; g < shape.count; ++g)
                for (int c = 0; c < shape.columns; ++c) columnsFirst[c * shape.count + g] = in[g * shape.columns + c];
            MakeMatrix(shape.rows, shape.columns, elements, KernelChoice::Scalar)
                ->Apply(columnsFirst.data(), {1, shape.count}, shape.count, got.data(), {static_cast<std::size_t>(shape.rows), 1});
            EXPECT_EQ(got, expected) << (uniform ? "uniform" : "random edges") << ", scalar pairs";
            if (!Avx2Supported()) continue;
            MakeMatrix(shape.rows, shape.columns, elements, KernelChoice::Fastest)
                ->Apply(in.data(), {static_cast<std::size_t>(shape.columns), 1}, shape.count, got.data(),
                        {static_cast<std::size_t>(shape.rows), 1});
            EXPECT_EQ(got, expected) << (uniform ? "uniform" : "random edges");
        }
    }
}

TEST(FieldMatrix, InverseVandermondeGivesTheInterpolatingCoefficients) {
    std::mt19937 rng(11);
    for (const int n : {1, 2, 5, 140}) {
        std::vector<word16> x(n);
        for (int i = 0; i < n; ++i) x[i] = static_cast<word16>(3 * i + 7 + (i % 3));  // distinct positions
        const auto y = RandomWords(rng, n, PRIME - 1);
        const Polynomial through(x.data(), y.data(), n);
        const int rows = (n + 1) / 2;
        for (const KernelChoice kernel : {KernelChoice::Scalar, KernelChoice::Fastest}) {
            auto inverse = InverseVandermonde(x.data(), n, rows, kernel);
            std::vector<word16> coefficients(rows);
            inverse->Apply(y.data(), {static_cast<std::size_t>(n), 1}, 1, coefficients.data(), {static_cast<std::size_t>(rows), 1});
            for (int j = 0; j < rows; ++j) EXPECT_EQ(coefficients[j], through.Coefficient(j)) << "n " << n << " j " << j;
        }
    }
}

// Random bytes with runs of escaped words, so escape symbols fall anywhere in the groups.
Bytes RandomInput(std::mt19937& rng, std::size_t length) {
    Bytes input(length);
    for (std::size_t i = 0; i < length; ++i)
        input[i] = std::uniform_int_distribution<int>(0, 9)(rng) == 0 ? 0xFF : static_cast<byte>(rng());
    return input;
}

// The pieces of a fork fed in random slices.
std::vector<Bytes> Split(int m, int n, const Bytes& input, KernelChoice kernel, unsigned seed) {
    ParcelonFork fork(m, n, kernel);
    std::mt19937 rng(seed);
    for (std::size_t at = 0; at < input.size();) {
        const std::size_t slice = std::min<std::size_t>(input.size() - at, std::uniform_int_distribution<int>(1, 20000)(rng));
        fork.PutBytes(input.data() + at, static_cast<word16>(slice));
        at += slice;
    }
    fork.Finish();
    return test::Pieces(fork);
}

// The pieces as the polynomials define them, without a fork: the symbols of the input and of its
// end marker, in groups of m completed with zeros, and every group's value at i + 1 by Horner's rule
// as piece i's next word, after the header words m and i + 1.
std::vector<Bytes> PiecesByPolynomials(int m, int n, const Bytes& input) {
    std::vector<word16> symbols;
    for (std::size_t at = 0; at + 1 < input.size(); at += 2) {
        const word16 word = static_cast<word16>(input[at] << 8 | input[at + 1]);
        if (word >= ShareFork::ESCAPE_SYMBOL) symbols.insert(symbols.end(), {ShareFork::ESCAPE_SYMBOL, static_cast<word16>(word - ShareFork::ESCAPE_SYMBOL)});
        else symbols.push_back(word);
    }
    symbols.push_back(ShareFork::ESCAPE_SYMBOL);
    symbols.push_back(input.size() % 2 != 0 ? static_cast<word16>(ShareFork::ODD_END_SYMBOL + input.back()) : ShareFork::EVEN_END_SYMBOL);
    while (symbols.size() % static_cast<std::size_t>(m) != 0) symbols.push_back(0);
    const auto putWord = [](Bytes& piece, word32 w) { piece.insert(piece.end(), {static_cast<byte>(w >> 8), static_cast<byte>(w)}); };
    std::vector<Bytes> pieces(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        Bytes& piece = pieces[static_cast<std::size_t>(i)];
        putWord(piece, static_cast<word32>(m));
        putWord(piece, static_cast<word32>(i + 1));
        for (std::size_t g = 0; g < symbols.size(); g += static_cast<std::size_t>(m))
            putWord(piece, Horner(symbols.data() + g, m, static_cast<word32>(i + 1)));
    }
    return pieces;
}

Bytes Join(int m, const std::vector<Bytes>& pieces, KernelChoice kernel) {
    ParcelonJoin join(static_cast<int>(pieces.size()), nullptr, kernel);
    std::vector<std::unique_ptr<Interface>> inputs;
    for (int i = 0; i < static_cast<int>(pieces.size()); ++i) inputs.emplace_back(join.GetInterface(i));
    for (std::size_t at = 0; at < pieces[0].size(); at += 3000)
        for (std::size_t i = 0; i < pieces.size(); ++i)
            inputs[i]->PutBytes(pieces[i].data() + at, static_cast<word16>(std::min<std::size_t>(3000, pieces[i].size() - at)));
    for (auto& input : inputs) input->Finish();
    EXPECT_EQ(join.Threshold(), m);
    return test::TakeAll(join);
}

struct Counts {
    int m, n;
    std::size_t length;
};

TEST(ParcelonForkKernels, PiecesAreTheSameWithEveryKernelAndBatchAndRebuildTheInput) {
    const Counts cases[] = {{1, 2, 5001},       {2, 3, 40001}, {2, 17, 3001},  {2, 999, 701},
                            {10, 15, 30000},    {140, 210, 20001}, {3, 999, 2000}, {666, 999, 4001}};
    std::mt19937 rng(2024);
    for (const Counts& c : cases) {
        SCOPED_TRACE(std::to_string(c.m) + "/" + std::to_string(c.n));
        const Bytes input = RandomInput(rng, c.length);
        const auto reference = PiecesByPolynomials(c.m, c.n, input);
        EXPECT_EQ(Split(c.m, c.n, input, KernelChoice::Scalar, 1), reference);
        if (Avx2Supported()) {
            EXPECT_EQ(Split(c.m, c.n, input, KernelChoice::Fastest, 2), reference);
        }
        // The join from the m highest-numbered pieces, with either kernel.
        const std::vector<Bytes> last(reference.end() - c.m, reference.end());
        EXPECT_EQ(Join(c.m, last, KernelChoice::Scalar), input);
        if (Avx2Supported()) {
            EXPECT_EQ(Join(c.m, last, KernelChoice::Fastest), input);
        }
    }
}

TEST(ParcelonForkKernels, TheEndMarkerCompletesItsGroupOrTheNext) {
    // Bytes that escape nothing, so that the length alone says where the two end symbols fall: in
    // the open group, across the last place of one, or at the start of a new one.
    // Every length up to 2m + 3 bytes, and at 666/999 those around 665 symbols.
    for (const Counts c : {Counts{1, 2, 0}, Counts{3, 5, 0}, Counts{10, 15, 0}, Counts{666, 999, 1327}}) {
        const std::size_t last = c.length == 0 ? 2 * static_cast<std::size_t>(c.m) + 3 : c.length + 6;
        for (std::size_t length = c.length; length <= last; ++length) {
            SCOPED_TRACE(std::to_string(c.m) + "/" + std::to_string(c.n) + ", " + std::to_string(length) + " bytes");
            const Bytes input(length, 0x41);
            const auto reference = PiecesByPolynomials(c.m, c.n, input);
            EXPECT_EQ(Split(c.m, c.n, input, KernelChoice::Scalar, 1), reference);
            if (Avx2Supported()) {
                EXPECT_EQ(Split(c.m, c.n, input, KernelChoice::Fastest, 2), reference);
            }
        }
    }
}

// The rows rebuilt one at a time by interpolation, as the join did before it used the matrix.
class OneRowAtATimeJoin : public ParcelonJoin {
public:
    using ParcelonJoin::ParcelonJoin;

protected:
    void ProcessInput(word32 available) override {
        const int n = InputCount();
        std::vector<word16> values(n);
        for (; available >= 2; available -= 2) {
            for (int i = 0; i < n; ++i) InputQueue(i).TakeWord(values[i], true);
            const Polynomial group(Positions(), values.data(), n);
            for (int j = 0; j < Threshold(); ++j) OutputSymbol(group.Coefficient(j));
        }
    }
};

TEST(ParcelonForkKernels, AWholeSliceOfEscapedWordsMatchesGroupByGroupEvaluation) {
    // 50000 bytes of FF: every word is escaped, so one threshold-1 slice makes more groups than one
    // PutBytes can carry to an output.
    const Bytes input(50000, 0xFF);
    for (const KernelChoice kernel : {KernelChoice::Scalar, KernelChoice::Fastest}) {
        ParcelonFork fork(1, 2, kernel);
        test::PutAll(fork, input);
        fork.Finish();
        EXPECT_EQ(test::Pieces(fork), PiecesByPolynomials(1, 2, input));
    }
}

TEST(ParcelonJoinKernels, RowsWithWordsOutsideTheFieldAreRebuiltAsByInterpolation) {
    // Some words of the pieces are above 65520, which no fork writes; such rows must come out as
    // the interpolation gives them, whatever the kernel: 4 pieces of a 3 of 5 split, and the two
    // pieces that rebuild a 2 of 3 split by their own path.
    struct Case {
        int m, n;
        std::size_t length;
        int firstGiven;  // the pieces from this one on are joined
    };
    const Case cases[] = {{3, 5, 6000, 1}, {2, 3, 6001, 1}};
    std::mt19937 rng(5);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.m) + "/" + std::to_string(c.n));
        const Bytes input = RandomInput(rng, c.length);
        auto pieces = test::SplitParcelon(c.m, c.n, input);
        for (std::size_t at = 4; at + 1 < pieces[1].size(); at += 14) pieces[1][at] = pieces[1][at + 1] = 0xFF;
        for (std::size_t at = 10; at + 1 < pieces.back().size(); at += 22) pieces.back()[at] = 0xFF;
        // 65522 beside 0: a pair whose residues interpolate to other values than the words do.
        Bytes& firstPiece = pieces[static_cast<std::size_t>(c.firstGiven)];
        Bytes& secondPiece = pieces[static_cast<std::size_t>(c.firstGiven) + 1];
        for (std::size_t at = 100; at + 1 < firstPiece.size(); at += 50) {
            firstPiece[at] = 0xFF;
            firstPiece[at + 1] = 0xF2;
            secondPiece[at] = secondPiece[at + 1] = 0;
        }
        const std::vector<Bytes> given(pieces.begin() + c.firstGiven, pieces.end());
        OneRowAtATimeJoin reference(static_cast<int>(given.size()));
        for (int i = 0; i < static_cast<int>(given.size()); ++i) {
            std::unique_ptr<Interface> input(reference.GetInterface(i));
            test::PutAll(*input, given[i]);
            input->Finish();
        }
        const Bytes expected = test::TakeAll(reference);
        EXPECT_EQ(Join(c.m, given, KernelChoice::Scalar), expected);
        if (Avx2Supported()) {
            EXPECT_EQ(Join(c.m, given, KernelChoice::Fastest), expected);
        }
    }
}

}  // namespace
}  // namespace parcelon
