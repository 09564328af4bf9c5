// SPDX-License-Identifier: MIT
// ParcelonFork::PutSpan: one large call leaves every output with the bytes that the same input in
// small PutBytes calls gives, after every call, on one worker and on several.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "parcelon/share/ShareFork.h"
#include "parcelon/share/Workers.h"
#include "parcelon/stream/Filter.h"
#include "share/ShareTestSupport.h"

namespace parcelon {
namespace {

using test::Bytes;

// How many bytes an output has taken and a running FNV-1a hash of them, so that a thousand outputs
// can be compared mid-stream without keeping their bytes.
struct Tally {
    std::uint64_t bytes = 0;
    std::uint64_t hash = 14695981039346656037u;
    bool operator==(const Tally&) const = default;
};

class TallySink : public Sink {
public:
    explicit TallySink(Tally& tally) : tally(tally) {}
    void PutByte(byte b) override { PutBytes(&b, 1); }
    void PutBytes(const byte* data, word16 length) override {
        for (word16 k = 0; k < length; ++k) tally.hash = (tally.hash ^ data[k]) * 1099511628211u;
        tally.bytes += length;
    }

private:
    Tally& tally;  // borrowed
};

// A fork over n TallySinks that write into tallies, which outlive it.
std::unique_ptr<ParcelonFork> TallyFork(int m, int n, std::vector<Tally>& tallies, WorkerPool& pool) {
    tallies.assign(static_cast<std::size_t>(n), Tally{});
    std::vector<BufferedTransformation*> sinks;
    for (Tally& tally : tallies) sinks.push_back(new TallySink(tally));
    return std::make_unique<ParcelonFork>(m, n, sinks.data(), DefaultKernel(), ThreadOptions{&pool});
}

// Random bytes with a long run of 0xFF in the middle, where every word is escaped into two symbols,
// and the words on either side of the escapes' bound (FF EF, FF F0) and with their bytes swapped
// every few KB, at even and odd places in turn, so that every chunk of the pool counts some.
Bytes Input(std::size_t length) {
    std::mt19937 rng(11);
    Bytes input(length);
    for (byte& b : input) b = static_cast<byte>(rng());
    std::fill(input.begin() + static_cast<std::ptrdiff_t>(length / 3), input.begin() + static_cast<std::ptrdiff_t>(length / 3 + 60001), byte{0xFF});
    const byte bound[] = {0xFF, 0xEF, 0xFF, 0xF0, 0xEF, 0xFF, 0xF0, 0xFF, 0xFF, 0xFF};
    for (std::size_t at = 0; at + sizeof bound <= length; at += 4099) std::copy(std::begin(bound), std::end(bound), input.begin() + static_cast<std::ptrdiff_t>(at));
    return input;
}

TEST(LargeInput, OneCallGivesTheOutputsOfSmallPutBytesAfterEveryCall) {
    // The split's shapes, and two with so many outputs for few symbols that one call of the input
    // spans several batches of the value budget.
    const struct {
        int m, n;
    } shapes[] = {{2, 3}, {10, 15}, {140, 210}, {666, 999}, {3, 1000}, {16, 2000}};
    const Bytes input = Input(600001);
    // Where the large calls end: an odd byte left pending, a call shorter than a group at 666/999,
    // and the rest of the input in one call, whose words the pool turns into symbols in chunks,
    // the run of escaped words across the end of one.
    const std::size_t ends[] = {1, 70001, 70002, 71000, input.size()};
    for (const int workers : {1, 4}) {
        WorkerPool pool(workers);
        for (const auto& [m, n] : shapes) {
            SCOPED_TRACE(std::to_string(m) + "/" + std::to_string(n) + " on " + std::to_string(workers) + " workers");
            std::vector<Tally> large, small;
            auto spanFork = TallyFork(m, n, large, pool);
            auto bytesFork = TallyFork(m, n, small, pool);
            spanFork->SetParallelOutputs(true);
            std::size_t at = 0;
            for (const std::size_t end : ends) {
                spanFork->PutSpan(std::span(input).subspan(at, end - at));
                for (; at < end; at += std::min<std::size_t>(977, end - at))
                    bytesFork->PutBytes(input.data() + at, static_cast<word16>(std::min<std::size_t>(977, end - at)));
                ASSERT_EQ(large, small) << "after " << end << " bytes";
            }
            spanFork->Finish();
            bytesFork->Finish();
            EXPECT_EQ(large, small) << "at the end";
        }
    }
}

}  // namespace
}  // namespace parcelon
