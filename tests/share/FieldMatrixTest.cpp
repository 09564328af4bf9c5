// SPDX-License-Identifier: MIT
// FieldMatrix: the fast kernels against their scalar twins and both against the field arithmetic,
// for every shape and layout, alone and split over a pool.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "parcelon/share/FieldMatrix.h"
#include "parcelon/share/Polynomial.h"
#include "parcelon/share/Workers.h"

namespace parcelon {
namespace {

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

// On one thread and, at 400 positions, worked out on a pool's threads.
TEST(FieldMatrix, InverseVandermondeGivesTheInterpolatingCoefficients) {
    std::mt19937 rng(11);
    WorkerPool pool(7);
    for (const int n : {1, 2, 5, 17, 140, 400}) {
        std::vector<word16> x(n);
        for (int i = 0; i < n; ++i) x[i] = static_cast<word16>(3 * i + 7 + (i % 3));  // distinct positions
        const auto y = RandomWords(rng, n, PRIME - 1);
        const Polynomial through(x.data(), y.data(), n);
        const int rows = (n + 1) / 2;
        for (const KernelChoice kernel : {KernelChoice::Scalar, KernelChoice::Fastest}) {
            for (WorkerPool* workers : {static_cast<WorkerPool*>(nullptr), &pool}) {
                auto inverse = InverseVandermonde(x.data(), n, rows, kernel, workers);
                std::vector<word16> coefficients(rows);
                inverse->Apply(y.data(), {static_cast<std::size_t>(n), 1}, 1, coefficients.data(), {static_cast<std::size_t>(rows), 1});
                for (int j = 0; j < rows; ++j)
                    EXPECT_EQ(coefficients[j], through.Coefficient(j)) << "n " << n << " j " << j << (workers ? " on the pool" : "");
            }
        }
    }
}

}  // namespace
}  // namespace parcelon
