// SPDX-License-Identifier: MIT
// The word and field-matrix entries of the kernel table: the fast table's entry and the scalar
// twin (or, for the scalar row-major kernel, the pairing path of both tables), run in one process on
// the same inputs, write the same bytes and return the same results.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "parcelon/kernels/FieldMatrixScalar.h"
#include "parcelon/kernels/KernelTable.h"
#include "parcelon/share/Field.h"
#include "parcelon/share/ShareFork.h"

namespace parcelon {
namespace {

const KernelTable& Fast() { return Kernels(KernelChoice::Avx2); }
const KernelTable& Scalar() { return Kernels(KernelChoice::Scalar); }

// Words drawn mostly from the whole 16-bit range, with runs near the escape symbol and the prime so
// that every block boundary case is met.
std::vector<word16> Words(std::size_t count, unsigned seed, word16 largest = 65535) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> pick(0, largest), edge(65515, largest < 65515 ? 65515 : largest), kind(0, 9);
    std::vector<word16> words(count);
    for (word16& w : words) w = static_cast<word16>(kind(random) == 0 ? edge(random) : pick(random));
    return words;
}

// Words below the escape symbol, so that a block of 16 holds no escape unless one is put there.
std::vector<word16> PlainWords(std::size_t count, unsigned seed) { return Words(count, seed, ShareFork::ESCAPE_SYMBOL - 1); }

// The counts of every test: empty, below one block, around whole blocks, and long.
const std::size_t COUNTS[] = {0, 1, 15, 16, 17, 31, 32, 33, 100, 257, 1000};

// Byte pairs in which one word at `at` (if below pairs) is made an escaped word.
std::vector<byte> PairsWithEscapeAt(std::size_t pairs, std::size_t at, unsigned seed) {
    std::vector<byte> bytes(2 * pairs);
    const std::vector<word16> words = PlainWords(pairs, seed);
    for (std::size_t k = 0; k < pairs; ++k) {
        bytes[2 * k] = static_cast<byte>(words[k] >> 8);
        bytes[2 * k + 1] = static_cast<byte>(words[k]);
    }
    if (at < pairs) bytes[2 * at] = bytes[2 * at + 1] = 0xFF;
    return bytes;
}

TEST(DispersalKernelTwins, PlainWordsHighFirstStopAtTheSameBlock) {
    for (const std::size_t pairs : COUNTS)
        for (const std::size_t at : {std::size_t{0}, std::size_t{5}, std::size_t{16}, std::size_t{40}, pairs}) {
            const std::vector<byte> data = PairsWithEscapeAt(pairs, at, static_cast<unsigned>(pairs + at));
            std::vector<word16> fast(pairs, 7), scalar(pairs, 7);
            const std::size_t f = Fast().plainWordsHighFirst(data.data(), pairs, fast.data());
            const std::size_t s = Scalar().plainWordsHighFirst(data.data(), pairs, scalar.data());
            EXPECT_EQ(f, s) << pairs << " pairs, escape at " << at;
            EXPECT_EQ(fast, scalar) << pairs << " pairs, escape at " << at;
            EXPECT_EQ(s, at < pairs ? at / 16 * 16 : pairs / 16 * 16);
        }
}

TEST(DispersalKernelTwins, BytesHighFirstAgree) {
    for (const std::size_t count : COUNTS) {
        const std::vector<word16> words = Words(count, static_cast<unsigned>(count));
        std::vector<byte> fast(2 * count + 3, 9), scalar(2 * count + 3, 9);
        Fast().bytesHighFirst(words.data(), count, fast.data());
        Scalar().bytesHighFirst(words.data(), count, scalar.data());
        EXPECT_EQ(fast, scalar) << count;
        for (std::size_t k = 0; k < count; ++k) ASSERT_EQ(scalar[2 * k] << 8 | scalar[2 * k + 1], words[k]);
        // Over the words themselves, as the fork turns each output's values into its bytes.
        for (const KernelTable* table : {&Fast(), &Scalar()}) {
            std::vector<word16> inPlace = words;
            table->bytesHighFirst(inPlace.data(), count, reinterpret_cast<byte*>(inPlace.data()));
            EXPECT_TRUE(std::equal(scalar.begin(), scalar.begin() + static_cast<std::ptrdiff_t>(2 * count),
                                   reinterpret_cast<const byte*>(inPlace.data())))
                << count << (table == &Fast() ? " fast" : " scalar");
        }
    }
}

TEST(DispersalKernelTwins, EvaluateLinesAgree) {
    for (const std::size_t groups : COUNTS)
        for (const int outputs : {1, 2, 7, 40}) {
            const std::vector<word16> symbols = Words(2 * groups, static_cast<unsigned>(groups * 41 + outputs), PRIME - 1);
            const std::size_t rowStride = 2 * groups + 6;
            std::vector<byte> fast(rowStride * outputs, 3), scalar(rowStride * outputs, 3);
            Fast().evaluateLines(symbols.data(), groups, outputs, fast.data(), rowStride);
            Scalar().evaluateLines(symbols.data(), groups, outputs, scalar.data(), rowStride);
            EXPECT_EQ(fast, scalar) << groups << " groups, " << outputs << " outputs";
            for (std::size_t g = 0; g < groups; ++g) {  // the value at x = outputs: a + outputs * b
                const word32 want = (symbols[2 * g] + word32{symbols[2 * g + 1]} * static_cast<word32>(outputs)) % PRIME;
                const byte* value = scalar.data() + static_cast<std::size_t>(outputs - 1) * rowStride + 2 * g;
                ASSERT_EQ(static_cast<word32>(value[0] << 8 | value[1]), want);
            }
        }
}

TEST(DispersalKernelTwins, WordsFromHighFirstAgreeAndFindWordsOutsideTheField) {
    for (const std::size_t count : COUNTS)
        for (const std::size_t at : {std::size_t{0}, std::size_t{20}, count}) {
            std::vector<byte> bytes = PairsWithEscapeAt(count, count, static_cast<unsigned>(count + 3 * at));
            if (at < count) bytes[2 * at] = bytes[2 * at + 1] = 0xFF;  // 65535, no field element
            std::vector<word16> fast(count, 1), scalar(count, 1);
            const bool f = Fast().wordsFromHighFirst(bytes.data(), count, fast.data());
            const bool s = Scalar().wordsFromHighFirst(bytes.data(), count, scalar.data());
            EXPECT_EQ(f, s) << count << " words, outside at " << at;
            EXPECT_EQ(s, at < count);
            EXPECT_EQ(fast, scalar);
            // Over the bytes themselves, as the join turns each column's bytes into its words.
            for (const KernelTable* table : {&Fast(), &Scalar()}) {
                std::vector<word16> inPlace(count);
                std::copy_n(bytes.begin(), 2 * count, reinterpret_cast<byte*>(inPlace.data()));
                EXPECT_EQ(table->wordsFromHighFirst(reinterpret_cast<const byte*>(inPlace.data()), count, inPlace.data()), s);
                EXPECT_EQ(inPlace, scalar) << count << (table == &Fast() ? " fast" : " scalar");
            }
        }
}

TEST(DispersalKernelTwins, PlainSymbolsHighFirstStopAtTheSameBlock) {
    for (const std::size_t count : COUNTS)
        for (const std::size_t at : {std::size_t{0}, std::size_t{17}, std::size_t{64}, count}) {
            std::vector<word16> symbols = PlainWords(count, static_cast<unsigned>(count * 7 + at));
            if (at < count) symbols[at] = ShareFork::ESCAPE_SYMBOL;
            std::vector<byte> fast(2 * count, 5), scalar(2 * count, 5);
            const std::size_t f = Fast().plainSymbolsHighFirst(symbols.data(), count, fast.data());
            const std::size_t s = Scalar().plainSymbolsHighFirst(symbols.data(), count, scalar.data());
            EXPECT_EQ(f, s) << count << " symbols, escape at " << at;
            EXPECT_EQ(s, at < count ? at / 16 * 16 : count / 16 * 16);
            EXPECT_EQ(fast, scalar);
        }
}

// Paired inputs of both twins for the same words; the scratch beyond the written pairs is kept
// equal so that a stray write shows. A shape is a run of `count` vectors of `columns` elements that
// starts `first` vectors (a multiple of 16) into its input and its rows of pairs, as the pool's ranges
// of whole blocks do. Its counts and numbers of pairs lie on and off multiples of 8 and 16; 666
// columns are the 333 pairs of the split at 666 of 999.
struct Pairing {
    std::size_t count;
    int columns;
    std::size_t first = 0;
};

const Pairing PAIRINGS[] = {{0, 2},     {1, 2},      {16, 2},      {33, 2},       {16, 3},      {48, 4},
                            {100, 6},   {64, 7},     {32, 64},     {16, 1024},    {5, 2, 16},   {9, 18},
                            {24, 16, 16}, {40, 30, 48}, {7, 666, 16}, {77, 666, 32}, {1567, 666}};

// The input ends with the run's last pair (the last vector has no words past it), as a last range
// does, so that a read beyond it shows under the address sanitizer. The odd group, columns + 3, puts
// every other vector's pairs at an odd word.
TEST(DispersalKernelTwins, PairSideBySideAgree) {
    for (const Pairing& shape : PAIRINGS) {
        if (shape.columns % 2 != 0) continue;
        const int pairCount = shape.columns / 2;
        for (const std::size_t group : {static_cast<std::size_t>(shape.columns), static_cast<std::size_t>(shape.columns) + 3}) {
            const std::size_t vectors = shape.first + shape.count, stride = vectors + 16;
            const std::size_t words = vectors == 0 ? 0 : (vectors - 1) * group + static_cast<std::size_t>(shape.columns);
            const std::vector<word16> in = Words(words, static_cast<unsigned>(group * 13 + vectors));
            const word16* const from = in.data() + shape.first * group;
            std::vector<word32> fast(stride * pairCount, 11), scalar(stride * pairCount, 11);
            Fast().pairSideBySide(from, group, pairCount, shape.count, fast.data() + shape.first, stride);
            Scalar().pairSideBySide(from, group, pairCount, shape.count, scalar.data() + shape.first, stride);
            EXPECT_EQ(fast, scalar) << shape.count << " vectors of " << shape.columns << " from " << shape.first << ", group "
                                    << group;
        }
    }
}

TEST(DispersalKernelTwins, PairColumnsAgree) {
    for (const Pairing& shape : PAIRINGS) {
        const std::size_t count = shape.count / 16 * 16, element = shape.first + count + 5, stride = shape.first + count + 16;
        const int pairCount = (shape.columns + 1) / 2;
        const std::vector<word16> in = Words(element * shape.columns, static_cast<unsigned>(element + shape.columns));
        std::vector<word32> fast(stride * pairCount, 11), scalar(stride * pairCount, 11);
        Fast().pairColumns(in.data() + shape.first, element, shape.columns, count, fast.data() + shape.first, stride);
        Scalar().pairColumns(in.data() + shape.first, element, shape.columns, count, scalar.data() + shape.first, stride);
        EXPECT_EQ(fast, scalar) << count << " vectors of " << shape.columns << " from " << shape.first;
    }
}

// Balanced pairs of random words, as the pairing kernels and FieldMatrix::Set make them.
std::vector<word32> BalancedPairs(std::size_t count, unsigned seed) {
    const std::vector<word16> words = Words(2 * count, seed);
    std::vector<word32> pairs(count);
    for (std::size_t k = 0; k < count; ++k) {
        const auto half = [](word16 w) { return word32{static_cast<word16>(w > 32760 ? w + 15 : w)}; };
        pairs[k] = half(words[2 * k]) | half(words[2 * k + 1]) << 16;
    }
    return pairs;
}

TEST(DispersalKernelTwins, PairedRowProductsAgree) {
    for (const int pairCount : {1, 2, 3, 8, 512})
        for (const int rows : {1, 2, 3, 5})
            for (const std::size_t blocks : {std::size_t{0}, std::size_t{1}, std::size_t{3}}) {
                const std::size_t stride = 16 * blocks + 16, rowStride = 16 * blocks + 7;
                const std::vector<word32> pairs = BalancedPairs(stride * pairCount, static_cast<unsigned>(pairCount * 31 + rows));
                const std::vector<word32> coefficients = BalancedPairs(static_cast<std::size_t>(rows) * pairCount, 77);
                std::vector<word16> fast(rowStride * rows, 13), scalar(rowStride * rows, 13);
                Fast().pairedRowProducts(pairs.data(), stride, pairCount, coefficients.data(), rows, blocks, fast.data(), rowStride);
                Scalar().pairedRowProducts(pairs.data(), stride, pairCount, coefficients.data(), rows, blocks, scalar.data(),
                                           rowStride);
                EXPECT_EQ(fast, scalar) << pairCount << " pairs, " << rows << " rows, " << blocks << " blocks";
            }
}

TEST(DispersalKernelTwins, RowsToVectorsAgree) {
    for (const int rows : {1, 2, 3, 7, 8, 9, 16, 17})
        for (const std::size_t count : COUNTS) {
            const std::size_t stride = count + 16;
            const std::vector<word16> results = Words(stride * rows, static_cast<unsigned>(rows * 1000 + count));
            std::vector<word16> fast(count * rows, 17), scalar(count * rows, 17);
            Fast().rowsToVectors(results.data(), stride, rows, count, fast.data());
            Scalar().rowsToVectors(results.data(), stride, rows, count, scalar.data());
            EXPECT_EQ(fast, scalar) << rows << " rows, " << count << " vectors";
        }
}

TEST(DispersalKernelTwins, TwoByTwoHighFirstAgree) {
    const std::vector<word32> rows = BalancedPairs(2, 5);
    for (const std::size_t count : COUNTS)
        for (const std::size_t at : {std::size_t{3}, std::size_t{18}, count}) {
            std::vector<byte> first = PairsWithEscapeAt(count, count, static_cast<unsigned>(count)),
                              second = PairsWithEscapeAt(count, count, static_cast<unsigned>(count + 1));
            if (at < count) second[2 * at] = second[2 * at + 1] = 0xFF;  // 65535, no field element
            std::vector<word16> fast(2 * count, 19), scalar(2 * count, 19);
            const bool f = Fast().twoByTwoHighFirst(first.data(), second.data(), count, rows[0], rows[1], fast.data());
            const bool s = Scalar().twoByTwoHighFirst(first.data(), second.data(), count, rows[0], rows[1], scalar.data());
            EXPECT_EQ(f, s) << count << " vectors, outside at " << at;
            EXPECT_EQ(s, at < count);
            EXPECT_EQ(fast, scalar);
        }
}

// The scalar table's row-major kernel for vectors side by side has no fast twin (the fast table
// pairs such vectors instead, and may leave the entry null): it must give the words of the pairing
// path of both tables, pairSideBySide (or pairs made here for an odd number of columns) and then
// pairedRowProducts, and leave every word past the results alone. Tiles of rows end inside the
// 17 rows of 1000 and 1024 columns.
TEST(DispersalKernelTwins, SideBySideRowProductsAgreeWithThePairingPath) {
    ASSERT_NE(Scalar().sideBySideRowProducts, nullptr);
    for (const int columns : {1, 2, 3, 10, 63, 1000, 1024})
        for (const int rows : {1, 3, 8, 17})
            for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{8}, std::size_t{9},
                                            std::size_t{17}, std::size_t{100}})
                for (const std::size_t group : {static_cast<std::size_t>(columns), static_cast<std::size_t>(columns) + 3}) {
                    SCOPED_TRACE(std::to_string(rows) + "x" + std::to_string(columns) + ", " + std::to_string(count) +
                                 " vectors, group " + std::to_string(group));
                    const unsigned seed = static_cast<unsigned>(columns * 7919 + rows * 131 + count * 17 + group);
                    const std::vector<word16> matrix = Words(static_cast<std::size_t>(rows) * columns, seed, PRIME - 1);
                    const std::vector<word16> in = Words(count * group + 3, seed + 1);
                    const std::size_t rowStride = count + 5;
                    std::vector<word16> direct(rowStride * rows, 23);
                    Scalar().sideBySideRowProducts(matrix.data(), rows, columns, in.data(), group, count, direct.data(), rowStride);

                    const int pairCount = (columns + 1) / 2;
                    std::vector<word32> coefficients(static_cast<std::size_t>(rows) * pairCount);
                    for (int r = 0; r < rows; ++r)
                        for (int p = 0; p < pairCount; ++p) {
                            const std::size_t at = static_cast<std::size_t>(r) * columns + 2 * p;
                            coefficients[static_cast<std::size_t>(r) * pairCount + p] =
                                kernels::BalancedPair(matrix[at], 2 * p + 1 < columns ? matrix[at + 1] : word16{0});
                        }
                    const std::size_t blocks = (count + 15) / 16, stride = 16 * blocks + 16;
                    for (const KernelTable* table : {&Scalar(), &Fast()}) {
                        std::vector<word32> pairs(stride * pairCount, 0);
                        if (columns % 2 == 0) {
                            table->pairSideBySide(in.data(), group, pairCount, count, pairs.data(), stride);
                        } else {
                            for (int p = 0; p < pairCount; ++p)
                                for (std::size_t g = 0; g < count; ++g) {
                                    const word16* const v = in.data() + g * group + 2 * p;
                                    pairs[static_cast<std::size_t>(p) * stride + g] =
                                        kernels::BalancedPair(v[0], 2 * p + 1 < columns ? v[1] : word16{0});
                                }
                        }
                        std::vector<word16> products(stride * rows);
                        table->pairedRowProducts(pairs.data(), stride, pairCount, coefficients.data(), rows, blocks, products.data(),
                                                 stride);
                        std::vector<word16> paired(rowStride * rows, 23);
                        for (int r = 0; r < rows; ++r)
                            std::copy_n(products.data() + static_cast<std::size_t>(r) * stride, count,
                                        paired.data() + static_cast<std::size_t>(r) * rowStride);
                        EXPECT_EQ(direct, paired) << (table == &Scalar() ? "scalar" : "fast") << " pairing path";
                    }
                }
}

}  // namespace
}  // namespace parcelon
