// SPDX-License-Identifier: MIT
// The batch decoder against the row decoder: for random rows with random damage, the same status,
// the same wrong values and the same coefficients, row by row.
#include "parcelon/share/RowBatchDecoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace parcelon {
namespace {

constexpr word32 P = 65521;

struct Shape {
    int needed;
    int count;   // positions present
    int stride;  // values of one position apart, at least the rows
    int rows;
};

// Rows on random polynomials, each with 0 up to a few more than the correctable number of wrong
// values, some of them above 65520; value i of row g at values[i * stride + g].
std::vector<word16> RandomRows(const Shape& shape, const std::vector<word16>& positions, std::mt19937& rng) {
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    std::vector<word16> values(static_cast<std::size_t>(shape.count) * shape.stride, 0x5A5A);
    const int bound = shape.count < shape.needed ? 0 : (shape.count - shape.needed) / 2;
    std::vector<word16> polynomial(static_cast<std::size_t>(shape.needed));
    for (int g = 0; g < shape.rows; ++g) {
        for (word16& c : polynomial) c = static_cast<word16>(uniform(0, 65520));
        for (int i = 0; i < shape.count; ++i)
            values[static_cast<std::size_t>(i) * shape.stride + g] = static_cast<word16>(Horner(polynomial.data(), shape.needed, positions[i]));
        // A third of the rows intact, a third within the bound, a third one or two past it.
        const int kind = uniform(0, 2);
        const int errors = kind == 0 ? 0 : kind == 1 ? uniform(1, std::max(bound, 1)) : bound + uniform(1, 2);
        std::vector<int> indices(static_cast<std::size_t>(shape.count));
        std::iota(indices.begin(), indices.end(), 0);
        std::shuffle(indices.begin(), indices.end(), rng);
        for (int e = 0; e < std::min(errors, shape.count); ++e) {
            word16& value = values[static_cast<std::size_t>(indices[e]) * shape.stride + g];
            value = uniform(0, 15) == 0 ? static_cast<word16>(uniform(P, 65535)) : static_cast<word16>((value + uniform(1, 65520)) % P);
        }
    }
    return values;
}

std::vector<word16> RandomPositions(int count, std::mt19937& rng) {
    std::vector<word16> all(1200);
    std::iota(all.begin(), all.end(), word16{0});
    std::shuffle(all.begin(), all.end(), rng);
    all.resize(static_cast<std::size_t>(count));
    if (rng() % 2 == 0) std::sort(all.begin(), all.end());
    return all;
}

TEST(RowBatchDecoder, AgreesWithTheRowDecoderRowByRow) {
    const Shape shapes[] = {
        {1, 1, 40, 40},    {1, 5, 33, 17},     {3, 3, 64, 50},   {4, 2, 20, 20},     {5, 12, 100, 77},
        {10, 15, 300, 300}, {42, 63, 1024, 700}, {20, 60, 70, 64}, {140, 210, 40, 24}, {2, 3, 1, 1},
    };
    for (const Shape& shape : shapes) {
        for (unsigned seed = 1; seed <= 4; ++seed) {
            SCOPED_TRACE(std::to_string(shape.needed) + "/" + std::to_string(shape.count) + " seed " + std::to_string(seed));
            std::mt19937 rng(seed * 7919 + static_cast<unsigned>(shape.count));
            const std::vector<word16> positions = RandomPositions(shape.count, rng);
            const std::vector<word16> values = RandomRows(shape, positions, rng);
            RowBatchDecoder batch(shape.needed, positions.data(), shape.count);
            const std::size_t m = static_cast<std::size_t>(shape.needed);
            std::vector<word16> coefficients(m * static_cast<std::size_t>(shape.rows), 0xBEEF);
            std::vector<RowDecoder::Result> results(static_cast<std::size_t>(shape.rows));
            batch.Decode(values.data(), static_cast<std::size_t>(shape.stride), results.size(), coefficients.data(), results.data());

            const RowDecoder& single = batch.Rows();
            std::vector<word16> row(static_cast<std::size_t>(shape.count)), expected(m);
            int failed = 0, corrected = 0;
            for (int g = 0; g < shape.rows; ++g) {
                for (int i = 0; i < shape.count; ++i) row[i] = values[static_cast<std::size_t>(i) * shape.stride + g];
                const RowDecoder::Result result = single.Decode(row.data(), expected.data());
                ASSERT_EQ(results[g].status, result.status) << "row " << g;
                ASSERT_EQ(results[g].wrong, result.wrong) << "row " << g;
                ASSERT_TRUE(std::equal(expected.begin(), expected.end(), coefficients.begin() + g * m)) << "row " << g;
                failed += result.status == RowDecoder::Status::Failed;
                corrected += result.status == RowDecoder::Status::Corrected;
            }
            // The damage reaches both sides of the bound wherever there is room for it.
            if (shape.count >= shape.needed + 4 && shape.rows >= 24) {
                EXPECT_GT(failed, 0);
                EXPECT_GT(corrected, 0);
            }
        }
    }
}

TEST(RowBatchDecoder, RefusesPositionsAsTheRowDecoderDoes) {
    const std::vector<word16> repeated = {3, 9, 3, 4}, notInTheField = {1, 2, 65521, 4};
    for (const int needed : {1, 2, 4}) {  // the batch takes these sets; beyond, the row decoder does
        EXPECT_THROW(RowBatchDecoder(needed, repeated.data(), 4), std::invalid_argument);
        EXPECT_THROW(RowBatchDecoder(needed, notInTheField.data(), 4), std::invalid_argument);
    }
    EXPECT_THROW(RowBatchDecoder(0, repeated.data(), 2), std::invalid_argument);
}

}  // namespace
}  // namespace parcelon
