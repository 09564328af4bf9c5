// SPDX-License-Identifier: MIT
// The batch decoder against the row decoder: for random rows with random damage, the same status,
// the same wrong values and the same coefficients, row by row; rows with erased positions against a
// row decoder over the positions left.
#include "parcelon/share/RowBatchDecoder.h"

#include "parcelon/share/Workers.h"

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

// Which positions a run of rows has erased, among needed + redundancy.
struct ErasureCase {
    const char* name;
    int needed;
    int count;
    std::vector<std::vector<int>> sets;  // one per run, taken in turn; {} for none
};

// Rows in runs of a few erasure sets each, decoded in one batch (through the cache, a fresh set
// every time, and shared out over a pool), and every row by a row decoder over its positions left.
TEST(RowBatchDecoder, ErasedRowsDecodeAsOverThePositionsLeft) {
    const ErasureCase cases[] = {
        {"later", 10, 15, {{}, {12}, {10, 14}, {}, {12}}},
        {"first", 10, 15, {{3}, {}, {0, 9}, {3}}},
        {"both", 10, 15, {{2, 11}, {0, 1, 13}, {}, {2, 11}}},
        {"exactly needed left", 10, 15, {{0, 4, 10, 11, 12}, {5, 6, 7, 8, 9}}},
        {"too few left", 4, 7, {{0, 1, 2, 6}, {1}, {0, 1, 2, 3, 4, 5, 6}}},
        {"wide", 40, 70, {{5}, {45}, {0, 1, 2, 50, 60}, {}, {39, 69}}},
        {"one needed", 1, 5, {{0}, {1, 2, 3}, {}}},
    };
    for (const ErasureCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 rng(4099 + static_cast<unsigned>(c.count));
        const std::vector<word16> positions = RandomPositions(c.count, rng);
        const int runRows = 23, rows = runRows * static_cast<int>(c.sets.size()) * 2;
        const Shape shape{c.needed, c.count, rows + 5, rows};
        std::vector<word16> original = RandomRows(shape, positions, rng);

        RowBatchDecoder cachedDecoder(c.needed, positions.data(), c.count), freshDecoder(c.needed, positions.data(), c.count);
        std::vector<RowBatchDecoder::Run> cachedRuns, freshRuns;
        std::vector<std::vector<int>> erasedOfRow;
        for (int pass = 0; pass < 2; ++pass) {  // every set twice, the second time from the cache
            for (const std::vector<int>& set : c.sets) {
                cachedRuns.push_back({static_cast<std::size_t>(runRows), set.empty() ? nullptr : cachedDecoder.Erase(set)});
                freshRuns.push_back({static_cast<std::size_t>(runRows), set.empty() ? nullptr : freshDecoder.Make(set)});
                for (int g = 0; g < runRows; ++g) erasedOfRow.push_back(set);
            }
        }
        const std::size_t m = static_cast<std::size_t>(c.needed), stride = static_cast<std::size_t>(shape.stride);
        auto decode = [&](RowBatchDecoder& decoder, const std::vector<RowBatchDecoder::Run>& runs, WorkerPool* pool,
                          std::vector<word16>& coefficients, std::vector<RowDecoder::Result>& results) {
            std::vector<word16> values = original;
            coefficients.assign(m * static_cast<std::size_t>(rows), 0xBEEF);
            results.assign(static_cast<std::size_t>(rows), {});
            decoder.Decode(values.data(), stride, runs, coefficients.data(), results.data(), pool);
        };
        std::vector<word16> cached, fresh, shared;
        std::vector<RowDecoder::Result> cachedResults, freshResults, sharedResults;
        decode(cachedDecoder, cachedRuns, nullptr, cached, cachedResults);
        decode(freshDecoder, freshRuns, nullptr, fresh, freshResults);
        WorkerPool pool(3);
        decode(cachedDecoder, cachedRuns, &pool, shared, sharedResults);
        EXPECT_EQ(cached, fresh);
        EXPECT_EQ(cached, shared);

        int corrected = 0, roomy = 0;  // rows corrected; rows with two or more values to spare
        for (int g = 0; g < rows; ++g) {
            const std::vector<int>& erased = erasedOfRow[static_cast<std::size_t>(g)];
            std::vector<word16> left, leftPositions;
            std::vector<int> indexOf;
            for (int i = 0; i < c.count; ++i) {
                if (std::find(erased.begin(), erased.end(), i) != erased.end()) continue;
                left.push_back(original[static_cast<std::size_t>(i) * stride + g]);
                leftPositions.push_back(positions[i]);
                indexOf.push_back(i);
            }
            const RowDecoder single(c.needed, leftPositions.data(), static_cast<int>(left.size()));
            std::vector<word16> expected(m);
            RowDecoder::Result result = single.Decode(left.data(), expected.data());
            for (int& wrong : result.wrong) wrong = indexOf[static_cast<std::size_t>(wrong)];
            for (const auto* got : {&cachedResults, &freshResults, &sharedResults}) {
                ASSERT_EQ((*got)[g].status, result.status) << "row " << g;
                ASSERT_EQ((*got)[g].wrong, result.wrong) << "row " << g;
            }
            ASSERT_TRUE(std::equal(expected.begin(), expected.end(), cached.begin() + g * m)) << "row " << g;
            corrected += result.status == RowDecoder::Status::Corrected;
            roomy += static_cast<int>(left.size()) >= c.needed + 2;
        }
        if (roomy > 2 * runRows) {
            EXPECT_GT(corrected, 0);
        }
    }
}

}  // namespace
}  // namespace parcelon
