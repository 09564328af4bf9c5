// SPDX-License-Identifier: MIT
// Property: any threshold-sized subset of the pieces of a fork, in any order and fed in any
// chunking, rebuilds the input exactly. Every case is seeded; the trace names the seed to replay.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <random>
#include <vector>

#include "parcelon/share/OsRandomSource.h"
#include "parcelon/share/ShareFork.h"
#include "parcelon/share/ShareJoin.h"
#include "share/ShareTestSupport.h"

namespace parcelon {
namespace {

using test::Bytes;

int Uniform(std::mt19937& rng, int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); }

// Random bytes interleaved with runs of the escaped words FF F0..FF FF and stray FF bytes, cut to a
// random length (so odd lengths and a cut through an escaped word both occur).
Bytes MakeInput(std::mt19937& rng) {
    const int length = Uniform(rng, 0, 7) == 0 ? Uniform(rng, 0, 5) : Uniform(rng, 0, 3000);
    Bytes input;
    while (static_cast<int>(input.size()) < length) {
        switch (Uniform(rng, 0, 3)) {
            case 0:
                for (int i = Uniform(rng, 1, 8); i > 0; --i) input.insert(input.end(), {0xFF, static_cast<byte>(Uniform(rng, 0xF0, 0xFF))});
                break;
            case 1:
                input.push_back(0xFF);
                break;
            default:
                for (int i = Uniform(rng, 1, 64); i > 0; --i) input.push_back(static_cast<byte>(Uniform(rng, 0, 255)));
        }
    }
    input.resize(length);
    return input;
}

// The number of symbols the input becomes: one per data word, two per escaped word, two at the end.
std::size_t SymbolCount(const Bytes& input) {
    std::size_t count = input.size() / 2 + 2;
    for (std::size_t i = 0; i + 1 < input.size(); i += 2)
        if (input[i] == 0xFF && input[i + 1] >= 0xF0) ++count;
    return count;
}

void FeedInChunks(std::mt19937& rng, BufferedTransformation& target, const Bytes& data, int largestChunk) {
    for (std::size_t at = 0; at < data.size();) {
        const auto n = static_cast<word16>(std::min<std::size_t>(Uniform(rng, 0, largestChunk), data.size() - at));
        if (n == 1 && Uniform(rng, 0, 1) == 0)
            target.PutByte(data[at]);
        else
            target.PutBytes(data.data() + at, n);
        at += n;
    }
}

enum class Kind { Parcelon, ShareSeeded, ShareOs };

// One whole case, reproducible from its seed (the OS-random kind only up to its coefficients).
void RoundTrip(unsigned seed, Kind kind) {
    std::mt19937 rng(seed);
    const Bytes input = MakeInput(rng);
    const int n = Uniform(rng, 1, 40), m = Uniform(rng, 1, n);

    test::SeededRandomSource seeded(seed);
    OsRandomSource os;
    std::unique_ptr<Fork> fork;
    if (kind == Kind::Parcelon)
        fork = std::make_unique<ParcelonFork>(m, n);
    else if (kind == Kind::ShareSeeded)
        fork = std::make_unique<ShareFork>(seeded, m, n);
    else
        fork = std::make_unique<ShareFork>(os, m, n);
    FeedInChunks(rng, *fork, input, 700);
    fork->Finish();
    const auto pieces = test::Pieces(*fork);
    const std::size_t symbols = SymbolCount(input);
    const std::size_t expectedLength = 4 + 2 * (kind == Kind::Parcelon ? (symbols + m - 1) / m : symbols);
    for (const auto& piece : pieces) ASSERT_EQ(piece.size(), expectedLength);

    // Usually exactly m pieces, sometimes more; always a random choice in a random order.
    std::vector<int> chosen(n);
    std::iota(chosen.begin(), chosen.end(), 0);
    std::shuffle(chosen.begin(), chosen.end(), rng);
    chosen.resize(Uniform(rng, 0, 3) == 0 ? Uniform(rng, m, n) : m);

    const int k = static_cast<int>(chosen.size());
    std::unique_ptr<ShareJoin> join;
    if (kind == Kind::Parcelon)
        join = std::make_unique<ParcelonJoin>(k);
    else
        join = std::make_unique<ShareJoin>(k);
    std::vector<std::unique_ptr<Interface>> endpoints;
    for (int i = 0; i < k; ++i) endpoints.emplace_back(join->GetInterface(i));
    std::vector<std::size_t> fed(k, 0);
    for (bool more = true; more;) {  // rounds over the endpoints, each given a random chunk, 0 included
        more = false;
        for (int i = 0; i < k; ++i) {
            const Bytes& piece = pieces[chosen[i]];
            const auto chunk = std::min<std::size_t>(Uniform(rng, 0, 300), piece.size() - fed[i]);
            endpoints[i]->PutBytes(piece.data() + fed[i], static_cast<word16>(chunk));
            fed[i] += chunk;
            more = more || fed[i] < piece.size();
        }
    }
    for (auto& endpoint : endpoints) endpoint->Finish();
    ASSERT_EQ(test::TakeAll(*join), input) << "m=" << m << " n=" << n << " pieces given " << k;
}

constexpr unsigned BASE_SEED = 20240611;

void RoundTrips(int cases, Kind kind) {
    for (int c = 0; c < cases && !testing::Test::HasFailure(); ++c) {
        const unsigned seed = BASE_SEED + static_cast<unsigned>(c);
        SCOPED_TRACE(testing::Message() << "replay with RoundTrip(" << seed << ", Kind::" <<
                     (kind == Kind::Parcelon ? "Parcelon" : kind == Kind::ShareSeeded ? "ShareSeeded" : "ShareOs") << ")");
        RoundTrip(seed, kind);
    }
}

TEST(ForkJoinRoundTrip, ParcelonPiecesRebuildTheInput) { RoundTrips(300, Kind::Parcelon); }
TEST(ForkJoinRoundTrip, SharePiecesWithSeededRandomnessRebuildTheInput) { RoundTrips(150, Kind::ShareSeeded); }
TEST(ForkJoinRoundTrip, SharePiecesWithOsRandomnessRebuildTheInput) { RoundTrips(150, Kind::ShareOs); }

}  // namespace
}  // namespace parcelon
