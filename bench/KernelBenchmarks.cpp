// SPDX-License-Identifier: MIT
// Micro benchmarks of the hot kernels: CRC-32, Base64 both ways, the fork's evaluation, the pairing
// of vectors side by side, the join's interpolation and the transient file sink, each reported in
// bytes per second of its input.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/TransientFileSink.h"
#include "parcelon/codec/Base64Decoder.h"
#include "parcelon/codec/Base64Encoder.h"
#include "parcelon/codec/CRC32.h"
#include "parcelon/kernels/BalancedPair.h"
#include "parcelon/kernels/KernelChoice.h"
#include "parcelon/kernels/KernelTable.h"
#include "parcelon/share/ShareFork.h"
#include "parcelon/share/ShareJoin.h"
#include "parcelon/stream/ByteQueue.h"

namespace parcelon {
namespace {

// Measures how fast the inner loops of the program turn bytes over, each case run on the kernels
// its simd argument picks. Inputs and buffers are prepared before the timing loop, so only the
// work inside it counts. The filter benchmarks build a fresh pipeline in every iteration, feed it
// in slices that fit a word16 length, end it with Finish and let its output vanish in a NullSink.
// The decoder and the join first need encoded text or pieces, which they get by running the
// encoder or the fork untimed. The file sink is the one case that touches the disk and has no
// kernel argument.
constexpr word16 BLOCK = 16384;  // the slice in which the run hands its input to the fork

// The kernel named by a benchmark argument: 0 scalar, 1 the fastest (the widest vectors there are),
// 2 the fastest of 256-bit vectors.
KernelChoice Kernel(std::int64_t simd) {
    return simd == 0 ? KernelChoice::Scalar : simd == 2 ? KernelChoice::Fastest256 : KernelChoice::Fastest;
}

// The table named by a benchmark argument: 0 scalar, 256 AVX2, 512 AVX-512; null where the
// processor does not run it.
const KernelTable* TableOfWidth(std::int64_t bits) {
    return KernelsOf(bits == 512 ? KernelSet::Avx512 : bits == 256 ? KernelSet::Avx2 : KernelSet::Scalar);
}

// The fixed seed gives the same bytes on every call, so the scalar and AVX2 runs of a benchmark
// work on identical input. Each draw of the engine supplies one byte, its low eight bits.
std::vector<byte> RandomBytes(std::size_t size) {
    std::mt19937 engine(12345);
    std::vector<byte> bytes(size);
    for (byte& b : bytes) b = static_cast<byte>(engine());
    return bytes;
}

// Drops its input, so the time measured is that of the filter in front and its calls, not of
// storing the result.
class NullSink : public Sink {
public:
    void PutByte(byte) override {}
    void PutBytes(const byte*, word16) override {}
};

// A length is a word16, so 1 MiB cannot go in one call; here it takes 64 full blocks. The minimum
// shortens the last block when the size is no multiple of BLOCK.
void PutInBlocks(BufferedTransformation& target, const std::vector<byte>& data) {
    for (std::size_t at = 0; at < data.size(); at += BLOCK)
        target.PutBytes(data.data() + at, static_cast<word16>(std::min<std::size_t>(BLOCK, data.size() - at)));
}

void Crc32(benchmark::State& state) {
    const auto data = RandomBytes(static_cast<std::size_t>(state.range(0)));
    CRC32 crc(Kernel(state.range(1)));
    for (auto _ : state) {
        for (std::size_t at = 0; at < data.size(); at += BLOCK)
            crc.HashBytes(data.data() + at, static_cast<word16>(std::min<std::size_t>(BLOCK, data.size() - at)));
        byte digest[4];
        crc.EmitDigest(digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(Crc32)->ArgNames({"size", "simd"})->Args({1 << 20, 0})->Args({1 << 20, 1})->Args({1 << 20, 2});

// The table's CRC-32 register over 1 MiB in calls of `length` bytes, by the kernels of vectors
// `bits` wide.
void Crc32Register(benchmark::State& state) {
    const std::size_t length = static_cast<std::size_t>(state.range(0)), calls = (1 << 20) / length;
    const KernelTable* const table = TableOfWidth(state.range(1));
    if (!table) {
        state.SkipWithError("this processor does not run these kernels");
        return;
    }
    const auto data = RandomBytes(length * calls);
    for (auto _ : state) {
        word32 r = 0xFFFFFFFF;
        for (std::size_t c = 0; c < calls; ++c) r = table->crc32Register(r, data.data() + length * c, length);
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data.size()));
}
BENCHMARK(Crc32Register)->ArgNames({"length", "bits"})->ArgsProduct({{128, 4096, 1 << 20}, {256, 512}});

void Base64Encode(benchmark::State& state) {
    const auto data = RandomBytes(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        Base64Encoder encoder(new NullSink, Base64Encoder::Output::Blocks, Kernel(state.range(1)));
        PutInBlocks(encoder, data);
        encoder.Finish();
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(Base64Encode)->ArgNames({"size", "simd"})->Args({1 << 20, 0})->Args({1 << 20, 1})->Args({1 << 20, 2});

// The table's encoding of `groups` groups a call, as a piece's share of a slice hands it, over 1 MiB
// of input, by the kernels of vectors `bits` wide; in bytes of input a second.
void EncodeBase64Groups(benchmark::State& state) {
    const std::size_t groups = static_cast<std::size_t>(state.range(0)), calls = (1 << 20) / (3 * groups);
    const KernelTable* const table = TableOfWidth(state.range(1));
    if (!table) {
        state.SkipWithError("this processor does not run these kernels");
        return;
    }
    const auto data = RandomBytes(3 * groups * calls);
    std::vector<byte> text(4 * groups * calls);
    for (auto _ : state) {
        for (std::size_t c = 0; c < calls; ++c) table->encodeBase64Groups(data.data() + 3 * groups * c, groups, text.data() + 4 * groups * c);
        benchmark::DoNotOptimize(text.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data.size()));
}
BENCHMARK(EncodeBase64Groups)->ArgNames({"groups", "bits"})->ArgsProduct({{1, 2, 4, 5, 32, 16384}, {0, 256, 512}});

void Base64Decode(benchmark::State& state) {
    const auto data = RandomBytes(static_cast<std::size_t>(state.range(0)));
    Base64Encoder encoder(new ByteQueue(4096));
    PutInBlocks(encoder, data);
    encoder.Finish();
    std::vector<byte> text(encoder.PendingCount());
    for (std::size_t at = 0; at < text.size();)
        at += encoder.TakeBytes(text.data() + at, static_cast<word16>(std::min<std::size_t>(65535, text.size() - at)));
    for (auto _ : state) {
        Base64Decoder decoder(new NullSink, Kernel(state.range(1)));
        for (std::size_t at = 0; at < text.size(); at += 4096)
            decoder.PutBytes(text.data() + at, static_cast<word16>(std::min<std::size_t>(4096, text.size() - at)));
        decoder.Finish();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(Base64Decode)->ArgNames({"size", "simd"})->Args({1 << 20, 0})->Args({1 << 20, 1})->Args({1 << 20, 2});

// The fork's evaluation: every group of `needed` symbols evaluated at `total` positions.
void ForkEvaluate(benchmark::State& state) {
    const int needed = static_cast<int>(state.range(1)), total = static_cast<int>(state.range(2));
    const auto data = RandomBytes(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        std::vector<BufferedTransformation*> outputs(static_cast<std::size_t>(total));
        for (auto& output : outputs) output = new NullSink;
        ParcelonFork fork(needed, total, outputs.data(), Kernel(state.range(3)));
        PutInBlocks(fork, data);
        fork.Finish();
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(ForkEvaluate)
    ->ArgNames({"size", "needed", "total", "simd"})
    ->ArgsProduct({{1 << 20}, {2}, {3}, {0, 1, 2}})
    ->ArgsProduct({{1 << 20}, {10}, {15}, {0, 1, 2}})
    ->ArgsProduct({{1 << 20}, {140}, {210}, {0, 1, 2}})
    ->ArgsProduct({{1 << 20}, {666}, {999}, {0, 1, 2}});

// The pairing of `count` vectors of `needed` elements side by side, as the split hands the matrix a
// slice of 2 MiB: pairs[p * stride + g] for every pair p of every vector g, rows a padded block apart.
void PairSideBySide(benchmark::State& state) {
    const int needed = static_cast<int>(state.range(0)), pairCount = needed / 2;
    const std::size_t count = static_cast<std::size_t>(state.range(1)), group = static_cast<std::size_t>(needed);
    // Rounds count up to a multiple of 16 and adds 16 more: 1567 becomes 1568, then 1584.
    const std::size_t stride = 16 * ((count + 15) / 16) + 16;
    const auto bytes = RandomBytes(2 * group * count);
    std::vector<word16> in(group * count);
    std::memcpy(in.data(), bytes.data(), bytes.size());
    std::vector<word32> pairs(stride * static_cast<std::size_t>(pairCount));
    const KernelTable& table = Kernels(Kernel(state.range(2)));
    for (auto _ : state) {
        table.pairSideBySide(in.data(), group, pairCount, count, pairs.data(), stride);
        benchmark::DoNotOptimize(pairs.data());
        // Makes the compiler treat the stored pairs as read, so the writes of each round stay.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(PairSideBySide)
    ->ArgNames({"needed", "count", "simd"})
    ->ArgsProduct({{10}, {104857}, {0, 1}})
    ->ArgsProduct({{140}, {7489}, {0, 1}})
    ->ArgsProduct({{666}, {1567}, {0, 1}});

// The products of `rows` paired rows with `count` paired vectors of `needed` elements, a slice of
// 2 MiB of input as the split hands the matrix (or a batch of the one-core join, 666 rows of 393),
// by the kernels of vectors `bits` wide (with vnni 1: the AVX-512VNNI table); in bytes of that input
// a second.
void PairedRowProducts(benchmark::State& state) {
    const int needed = static_cast<int>(state.range(0)), rows = static_cast<int>(state.range(1)), pairCount = (needed + 1) / 2;
    const std::size_t count = static_cast<std::size_t>(state.range(2)), blocks = (count + 15) / 16, stride = 16 * blocks + 16;
    const bool vnni = state.range(4) != 0;
    const KernelTable* const table = vnni ? (state.range(3) == 512 ? KernelsOf(KernelSet::Avx512Vnni) : nullptr)
                                          : TableOfWidth(state.range(3));
    if (!table) {
        state.SkipWithError("this processor does not run these kernels");
        return;
    }
    const auto bytes = RandomBytes(4 * (stride * static_cast<std::size_t>(pairCount) + static_cast<std::size_t>(rows) * pairCount));
    std::vector<word32> pairs(stride * static_cast<std::size_t>(pairCount)), coefficients(static_cast<std::size_t>(rows) * pairCount);
    const auto balanced = [&](std::size_t at) { return kernels::BalancedPair(static_cast<word16>(bytes[at] << 8 | bytes[at + 1]),
                                                                             static_cast<word16>(bytes[at + 2] << 8 | bytes[at + 3])); };
    for (std::size_t k = 0; k < pairs.size(); ++k) pairs[k] = balanced(4 * k);
    for (std::size_t k = 0; k < coefficients.size(); ++k) coefficients[k] = balanced(4 * (pairs.size() + k));
    std::vector<word16> out(stride * static_cast<std::size_t>(rows));
    for (auto _ : state) {
        table->pairedRowProducts(pairs.data(), stride, pairCount, coefficients.data(), rows, blocks, out.data(), stride);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(2 * count * static_cast<std::size_t>(needed)));
}
BENCHMARK(PairedRowProducts)
    ->ArgNames({"needed", "rows", "count", "bits", "vnni"})
    ->ArgsProduct({{10}, {15}, {104857}, {256, 512}, {0}})
    ->ArgsProduct({{10}, {15}, {104857}, {512}, {1}})
    ->ArgsProduct({{140}, {210}, {7489}, {256, 512}, {0}})
    ->ArgsProduct({{140}, {210}, {7489}, {512}, {1}})
    ->ArgsProduct({{666}, {999}, {1567}, {256, 512}, {0}})
    ->ArgsProduct({{666}, {999}, {1567}, {512}, {1}})
    ->ArgsProduct({{666}, {666}, {393}, {256, 512}, {0}})
    ->ArgsProduct({{666}, {666}, {393}, {512}, {1}});

// The join's interpolation: the input rebuilt from the `needed` highest-numbered pieces.
void JoinInterpolate(benchmark::State& state) {
    const int needed = static_cast<int>(state.range(1)), total = static_cast<int>(state.range(2));
    const auto data = RandomBytes(static_cast<std::size_t>(state.range(0)));
    ParcelonFork fork(needed, total);
    PutInBlocks(fork, data);
    fork.Finish();
    std::vector<std::vector<byte>> pieces;
    for (int i = total - needed; i < total; ++i) {
        fork.SelectOutput(i);
        std::vector<byte> piece(fork.PendingCount());
        for (std::size_t at = 0; at < piece.size();)
            at += fork.TakeBytes(piece.data() + at, static_cast<word16>(std::min<std::size_t>(65535, piece.size() - at)));
        pieces.push_back(std::move(piece));
    }
    for (auto _ : state) {
        ParcelonJoin join(needed, new NullSink, Kernel(state.range(3)));
        std::vector<BufferedTransformation*> inputs;
        for (int i = 0; i < needed; ++i) inputs.push_back(join.GetInterface(i));
        std::vector<std::unique_ptr<BufferedTransformation>> owned(inputs.begin(), inputs.end());
        for (std::size_t at = 0; at < pieces[0].size(); at += 4096)
            for (int i = 0; i < needed; ++i)
                inputs[i]->PutBytes(pieces[i].data() + at, static_cast<word16>(std::min<std::size_t>(4096, pieces[i].size() - at)));
        for (auto* input : inputs) input->Finish();
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(JoinInterpolate)
    ->ArgNames({"size", "needed", "total", "simd"})
    ->ArgsProduct({{1 << 20}, {2}, {3}, {0, 1, 2}})
    ->ArgsProduct({{1 << 20}, {10}, {15}, {0, 1, 2}})
    ->ArgsProduct({{1 << 20}, {140}, {210}, {0, 1, 2}})
    ->ArgsProduct({{1 << 20}, {666}, {999}, {0, 1, 2}});

// The transient file sink fed Base64 lines, with its default buffer and with a larger one.
void Sink(benchmark::State& state) {
    const std::size_t bufferSize = static_cast<std::size_t>(state.range(1));
    std::string line(72, 'A');
    line += '\n';
    // The process id keeps benchmark runs going on at the same time from sharing a file.
    const std::string path = "parcelon-bench-sink." + std::to_string(::getpid());
    for (auto _ : state) {
        // Each iteration starts without the file left by the one before; on the first there is
        // nothing to remove and the result is ignored.
        std::remove(path.c_str());
        TransientFileSink sink(path.c_str(), 0, bufferSize);
        for (std::int64_t at = 0; at < state.range(0); at += static_cast<std::int64_t>(line.size()))
            sink.PutBytes(reinterpret_cast<const byte*>(line.data()), static_cast<word16>(line.size()));
        sink.Finish();
    }
    std::remove(path.c_str());
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(Sink)->ArgNames({"size", "buffer"})->Args({4 << 20, 256})->Args({4 << 20, 1 << 20});

}  // namespace
}  // namespace parcelon
