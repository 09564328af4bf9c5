// SPDX-License-Identifier: MIT
// The row decoder: exact decoding within the error bound, honest results beyond it, and the edges.
#include "parcelon/share/RowDecoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace parcelon {
namespace {

// Decodes rows of polynomial values modulo 65521, some of them damaged, and checks status,
// coefficients and the list of wrong indices. The randomized tests build a row with MakeRow,
// damage it with Corrupt and decode it with DecodeRow; ValueAt evaluates polynomials separately,
// so expectations do not come from the decoder. With k values, up to (k - needed) / 2 wrong ones,
// rounded down, must be corrected. Each random row follows from its seed, which the trace shows,
// so a failure can be repeated with the same standard library.
constexpr std::uint64_t P = 65521;
using Status = RowDecoder::Status;

// Horner's rule from the highest coefficient down. The loop tests i before decrementing it, so the
// unsigned index stops at 0 and an empty vector gives 0.
std::uint64_t ValueAt(const std::vector<word16>& c, std::uint64_t x) {
    std::uint64_t r = 0;
    for (std::size_t i = c.size(); i-- > 0;) r = (r * x + c[i]) % P;
    return r;
}

std::vector<word16> ValuesAt(const std::vector<word16>& c, const std::vector<word16>& positions) {
    std::vector<word16> v;
    for (word16 x : positions) v.push_back(static_cast<word16>(ValueAt(c, x)));
    return v;
}

// Indices at which the values differ from the polynomial with coefficients c.
std::vector<int> Disagreements(const std::vector<word16>& c, const std::vector<word16>& positions,
                               const std::vector<word16>& values) {
    // Values are compared as raw words, without reduction: 65535 disagrees with a true 14 although
    // the two are equal modulo P.
    std::vector<int> out;
    for (std::size_t j = 0; j < positions.size(); ++j)
        if (ValueAt(c, positions[j]) != values[j]) out.push_back(static_cast<int>(j));
    return out;
}

struct Decoded {
    RowDecoder::Result result;
    std::vector<word16> coefficients;
};

Decoded DecodeRow(int needed, const std::vector<word16>& positions, const std::vector<word16>& values) {
    RowDecoder decoder(needed, positions.data(), static_cast<int>(positions.size()));
    Decoded d;
    // The filler is neither zero nor a likely answer, so a decoder that leaves its output
    // unwritten does not pass for one that cleared it on failure.
    d.coefficients.assign(needed, 0xBEEF);
    d.result = decoder.Decode(values.data(), d.coefficients.data());
    return d;
}

// One random row: positions out of 1..999 with some erased, a random polynomial, and the indices of
// the values that will be made wrong.
struct RandomRow {
    int needed;
    std::vector<word16> positions;
    // Holds exactly `needed` coefficients, constant term first and zeros at the top included, so
    // it compares directly with the decoder's output.
    std::vector<word16> polynomial;
    std::vector<word16> values;
};

RandomRow MakeRow(std::mt19937& rng) {
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    RandomRow row;
    row.needed = uniform(1, 20);
    // At least `needed` positions are made and at most the surplus is erased, so a row can always
    // be decoded when undamaged. With needed 10 and made 15, up to 5 go and 10 to 15 remain.
    const int made = uniform(row.needed, 40);
    std::vector<word16> all(999);
    std::iota(all.begin(), all.end(), word16{1});
    std::shuffle(all.begin(), all.end(), rng);
    all.resize(made);
    if (uniform(0, 1) == 0) std::sort(all.begin(), all.end());  // pieces given in order
    const int erased = uniform(0, made - row.needed);
    // The upper limit of the index is taken anew for each erasure because the vector shrinks;
    // erasing keeps the order of the rest.
    for (int i = 0; i < erased; ++i) all.erase(all.begin() + uniform(0, static_cast<int>(all.size()) - 1));
    row.positions = all;
    for (int r = 0; r < row.needed; ++r) row.polynomial.push_back(static_cast<word16>(uniform(0, 65520)));
    row.values = ValuesAt(row.polynomial, row.positions);
    return row;
}

// Changes the values at `errors` random indices to different words, now and then one that is not a
// field element at all; returns those indices, ascending.
std::vector<int> Corrupt(RandomRow& row, int errors, std::mt19937& rng) {
    // Shuffling all indices and keeping the first few gives distinct ones. `errors` must not
    // exceed the row's length, or resize would pad the list with zeros and repeat index 0.
    std::vector<int> indices(row.positions.size());
    std::iota(indices.begin(), indices.end(), 0);
    std::shuffle(indices.begin(), indices.end(), rng);
    indices.resize(errors);
    std::sort(indices.begin(), indices.end());
    for (int j : indices) {
        const word16 old = row.values[j];
        word16 bad;
        // Draws again until the word differs, since an unchanged value would be listed as wrong
        // without being so. About one draw in 16 comes from 65521..65535.
        do {
            bad = std::uniform_int_distribution<int>(0, 15)(rng) == 0
                      ? static_cast<word16>(std::uniform_int_distribution<int>(65521, 65535)(rng))
                      : static_cast<word16>(std::uniform_int_distribution<int>(0, 65520)(rng));
        } while (bad == old);
        row.values[j] = bad;
    }
    return indices;
}

TEST(RowDecoder, DecodesExactlyWithinTheErrorBound) {
    for (unsigned seed = 1; seed <= 3000; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        RandomRow row = MakeRow(rng);
        const int k = static_cast<int>(row.positions.size());
        // For 15 values and needed 10 this allows 0 to 2 errors. Two different polynomials of
        // `needed` coefficients agree at no more than needed - 1 positions, so only one can lie
        // within the bound, and the test can demand the original exactly.
        const int errors = std::uniform_int_distribution<int>(0, (k - row.needed) / 2)(rng);
        const std::vector<int> wrong = Corrupt(row, errors, rng);

        const Decoded d = DecodeRow(row.needed, row.positions, row.values);
        ASSERT_EQ(d.result.status, errors == 0 ? Status::Clean : Status::Corrected);
        ASSERT_EQ(d.coefficients, row.polynomial);
        ASSERT_EQ(d.result.wrong, wrong);
    }
}

TEST(RowDecoder, NeverClaimsAPolynomialFartherThanTheBound) {
    int failed = 0;
    for (unsigned seed = 1; seed <= 1500; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        RandomRow row = MakeRow(rng);
        const int k = static_cast<int>(row.positions.size());
        // needed is at least 1, so bound + 1 never exceeds k and Corrupt has enough indices. A
        // single value gives bound 0 and one error.
        const int bound = (k - row.needed) / 2;
        // Just outside the bound most of the time, anything up to all values otherwise.
        const int errors = std::uniform_int_distribution<int>(0, 3)(rng) != 0
                               ? bound + 1
                               : std::uniform_int_distribution<int>(bound + 1, k)(rng);
        Corrupt(row, errors, rng);

        const Decoded d = DecodeRow(row.needed, row.positions, row.values);
        if (d.result.status == Status::Failed) {
            ++failed;
            // A failed decode must overwrite the filler with zeros and name no wrong index, so
            // that no partial answer leaks out.
            ASSERT_EQ(d.coefficients, std::vector<word16>(row.needed, 0));
            ASSERT_TRUE(d.result.wrong.empty());
            continue;
        }
        // Another polynomial may be within the bound of the damaged row; it must really be.
        const std::vector<int> off = Disagreements(d.coefficients, row.positions, row.values);
        ASSERT_LE(static_cast<int>(off.size()), bound);
        ASSERT_EQ(d.result.wrong, off);
        // Clean is possible even for a damaged row: with no spare values, any field elements fit
        // some polynomial exactly.
        ASSERT_EQ(d.result.status, off.empty() ? Status::Clean : Status::Corrected);
    }
    EXPECT_GT(failed, 0);  // the decoder does notice damage beyond the bound
}

TEST(RowDecoder, CorrectsAKnownRow) {
    // 24930 + 65520x at 1..5 with the value at position 2 wrong; any two others rebuild the same line.
    const std::vector<word16> positions{1, 2, 3, 4, 5};
    // Five values with needed 2 allow (5 - 2) / 2 = 1 error. The wrong list holds indices into the
    // row, so position 2 is reported as 1.
    const Decoded d = DecodeRow(2, positions, {24929, 7, 24927, 24926, 24925});
    EXPECT_EQ(d.result.status, Status::Corrected);
    EXPECT_EQ(d.coefficients, (std::vector<word16>{24930, 65520}));
    EXPECT_EQ(d.result.wrong, std::vector<int>{1});
}

TEST(RowDecoder, WithoutRedundancyAcceptsAnyValues) {
    std::mt19937 rng(7);
    const std::vector<word16> positions{999, 3, 500, 1, 65520};
    std::vector<word16> values;
    // The remainder keeps the values in the field; a larger word would make the row fail even
    // without redundancy.
    for (int i = 0; i < 5; ++i) values.push_back(static_cast<word16>(rng() % P));
    const Decoded d = DecodeRow(5, positions, values);
    EXPECT_EQ(d.result.status, Status::Clean);
    EXPECT_EQ(ValuesAt(d.coefficients, positions), values);
}

TEST(RowDecoder, FailsOnDetectableButUncorrectableDamage) {
    const std::vector<word16> three{1, 2, 3};
    // One spare value reveals an error but cannot locate it: (3 - 2) / 2 = 0. In the last row the
    // bound is 2, so a line would have to pass through four of the six values to be accepted.
    struct Case {
        const char* what;
        int needed;
        std::vector<word16> positions, values;
    } cases[] = {
        {"fewer values than needed", 3, {1, 2}, {5, 6}},
        {"one wrong value, one spare", 2, three, {24929, 24928, 1}},
        {"no spare, not a field element", 2, {1, 2}, {24929, 65535}},
        {"every value wrong, no line near", 2, {1, 2, 3, 4, 5, 6}, {1, 3, 8, 20, 100, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Decoded d = DecodeRow(c.needed, c.positions, c.values);
        EXPECT_EQ(d.result.status, Status::Failed);
        EXPECT_EQ(d.coefficients, std::vector<word16>(c.needed, 0));
        EXPECT_TRUE(d.result.wrong.empty());
    }
}

TEST(RowDecoder, EveryValueWrongTheSameWayLooksClean) {
    // Values of f + 1 everywhere are the row of another polynomial; nothing can tell them apart.
    const std::vector<word16> positions{4, 9, 2, 7, 5};
    // Here f is 100 + 65520x + 3x^2; adding 1 to every value only raises the constant term to 101.
    const std::vector<word16> values = ValuesAt({101, 65520, 3}, positions);
    const Decoded d = DecodeRow(3, positions, values);
    EXPECT_EQ(d.result.status, Status::Clean);
    EXPECT_EQ(d.coefficients, (std::vector<word16>{101, 65520, 3}));
}

TEST(RowDecoder, ConstantRowsOutvoteWrongValues) {
    // needed = 1: the majority value wins while it holds more than half of the values.
    const std::vector<word16> positions{1, 2, 3, 4, 5};
    // The bound is (5 - 1) / 2 = 2, and 65520 holds three of five places, leaving exactly two
    // wrong. In the second row it holds two, so three values disagree and decoding fails.
    Decoded d = DecodeRow(1, positions, {65520, 4, 65520, 65520, 65535});
    EXPECT_EQ(d.result.status, Status::Corrected);
    EXPECT_EQ(d.coefficients, std::vector<word16>{65520});
    EXPECT_EQ(d.result.wrong, (std::vector<int>{1, 4}));

    d = DecodeRow(1, positions, {65520, 4, 65520, 4, 9});
    EXPECT_EQ(d.result.status, Status::Failed);
}

TEST(RowDecoder, TopFieldElementAndOutOfRangeValues) {
    // 65520 is a field element like any other; 65521..65535 are not, even where the word reduced
    // modulo 65521 equals the true value (65535 = 65521 + 14).
    const std::vector<word16> positions{1, 2, 3, 4, 5, 6, 7};
    struct Case {
        const char* what;
        std::vector<word16> polynomial;
        // Pairs of row index and replacement word, in ascending index order so that the list built
        // from them matches the decoder's. Seven values with needed 2 allow two errors, the most
        // any row has.
        std::vector<std::pair<int, word16>> damage;
    } cases[] = {
        {"top coefficients, wrong values 65520 and 65535", {65520, 65520}, {{0, 65520}, {3, 65535}}},
        {"65535 for 14 among the first values", {14, 0}, {{0, 65535}}},
        {"65535 for 14 among the later values", {14, 0}, {{5, 65535}}},
        {"65535 for 14 twice", {14, 0}, {{1, 65535}, {6, 65535}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<word16> values = ValuesAt(c.polynomial, positions);
        std::vector<int> wrong;
        for (auto [index, value] : c.damage) {
            // Guards the table itself: a replacement equal to the true value would not be damage.
            ASSERT_NE(values[index], value);
            values[index] = value;
            wrong.push_back(index);
        }
        const Decoded d = DecodeRow(2, positions, values);
        EXPECT_EQ(d.result.status, Status::Corrected);
        EXPECT_EQ(d.coefficients, c.polynomial);
        EXPECT_EQ(d.result.wrong, wrong);
    }
}

TEST(RowDecoder, ResetSwitchesToOtherPositions) {
    const std::vector<word16> f{1, 2, 3};
    std::vector<word16> first{1, 2, 3, 4, 5}, second{10, 20, 30, 40, 50, 60, 70};
    RowDecoder decoder(3, first.data(), 5);
    std::vector<word16> out(3);
    std::vector<word16> values = ValuesAt(f, first);
    EXPECT_EQ(decoder.Decode(values.data(), out.data()).status, Status::Clean);
    EXPECT_EQ(out, f);

    // The new positions replace the old ones while needed stays 3, so seven values now allow (7 -
    // 3) / 2 = 2 errors.
    decoder.Reset(second.data(), 7);
    EXPECT_EQ(decoder.Count(), 7);
    EXPECT_EQ(decoder.MaxErrors(), 2);
    EXPECT_EQ(decoder.Position(6), 70);
    values = ValuesAt(f, second);
    // Flipping the lowest bit turns 2761 into 2760 here and 14841 into 14840 below, both still
    // field elements, so only the mismatch with the polynomial can reveal them.
    values[2] ^= 1;
    values[6] ^= 1;
    const RowDecoder::Result r = decoder.Decode(values.data(), out.data());
    EXPECT_EQ(r.status, Status::Corrected);
    EXPECT_EQ(out, f);
    EXPECT_EQ(r.wrong, (std::vector<int>{2, 6}));
}

TEST(RowDecoder, RefusesBadArguments) {
    const word16 repeated[] = {1, 2, 1};
    const word16 outside[] = {1, 65521};
    EXPECT_THROW(RowDecoder(0, repeated, 0), std::invalid_argument);
    EXPECT_THROW(RowDecoder(2, repeated, 3), std::invalid_argument);
    EXPECT_THROW(RowDecoder(1, outside, 2), std::invalid_argument);
    // With a count of 1 only the valid first position of this array is used; 65521 lies beyond it.
    RowDecoder decoder(1, outside, 1);
    EXPECT_THROW(decoder.Reset(repeated, 3), std::invalid_argument);
    EXPECT_EQ(decoder.Count(), 1);  // a refused reset leaves the decoder as it was
}

}  // namespace
}  // namespace parcelon
