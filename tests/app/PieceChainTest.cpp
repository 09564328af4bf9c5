// SPDX-License-Identifier: MIT
// PieceChain and ChunkedPieceChains: the chunked chains store the bytes of the plain chain with
// every kernel on 1 to 16 threads, for data that ends on either side of a line and of a chunk,
// and a write error reaches the calling thread; whole splits give the same pieces at any thread count.
#include "app/PieceChain.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/SplitFile.h"
#include "parcelon/codec/HexEncoder.h"
#include "parcelon/files/FileErrors.h"
#include "parcelon/piece/PieceFormat.h"
#include "parcelon/piece/PieceWriter.h"
#include "app/SplitOnPools.h"
#include "support/ProgramRun.h"

namespace parcelon::test {
namespace {

constexpr std::size_t LINE = kernels::FULL_LINE_DATA;
constexpr std::size_t CHUNK = ChunkedPieceChains::MIN_CHUNK_LINES * LINE;
// Where the test's sinks start, and where the checksum fields go, as a header would leave them.
constexpr std::int64_t DATA_START = 100;
constexpr std::int64_t CHECKSUMS_AT = 20;

FileDigest SomeFileDigest() {
    FileDigest digest;
    digest.bytes = {0x12, 0xAB, 0x00, 0xFE};
    digest.text = UpperHex(digest.bytes);
    return digest;
}

std::span<const byte> Bytes(const std::string& s) { return {reinterpret_cast<const byte*>(s.data()), s.size()}; }

// Feeds data to chain in calls whose lengths go round the given ones, calling between(), as the
// fork's callers do between slices, after every `callsPerRound` calls; then finishes the chain.
void Feed(BufferedTransformation& chain, const std::string& data, const std::vector<std::size_t>& calls,
          const std::function<void()>& between = {}) {
    std::size_t at = 0;
    for (std::size_t k = 0; at < data.size(); ++k) {
        const std::size_t n = std::min(calls[k % calls.size()], data.size() - at);
        chain.PutBytes(Bytes(data).data() + at, static_cast<word16>(n));
        at += n;
        if (between && k % 3 == 2) between();
    }
    if (between) between();
}

// A file of the bytes that a sink at DATA_START stores over a blank header.
struct ScratchPiece {
    std::string path;
    int descriptor;
    ScratchPiece(const ScratchDir& dir, const std::string& name)
        : path(dir.Write(name, std::string(DATA_START, '-'))), descriptor(::open(path.c_str(), O_RDWR | O_CLOEXEC)) {}
    ~ScratchPiece() { ::close(descriptor); }
    std::unique_ptr<TransientFileSink> Sink(std::size_t buffer, KernelChoice kernel) const {
        return std::make_unique<TransientFileSink>(descriptor, DATA_START, buffer, kernel);
    }
};

// The plain chain's piece text for data, fed in one way; the reference for every chunked run.
std::string PlainPiece(const ScratchDir& dir, const std::string& data, const FileDigest& digest, int needed) {
    const ScratchPiece file(dir, "plain");
    PieceDataChecksum checksum;
    {
        PieceChain chain(file.Sink(4096, KernelChoice::Scalar).release(), CHECKSUMS_AT, checksum, digest, needed);
        Feed(chain, data, {1000});
        chain.Finish();
    }
    return ReadFile(file.path);
}

// The plain chain stores its whole lines straight in the sink's buffer, and gathers a line that
// calls split: for every call shape and buffer size it stores the bytes it stores through a sink too
// small for one stored line, where the encoder makes every line.
TEST(PieceChain, StoresTheSameBytesForEveryCallShapeAndBufferSize) {
    const FileDigest digest = SomeFileDigest();
    const std::vector<std::vector<std::size_t>> callShapes = {{1}, {LINE - 1}, {LINE}, {LINE + 1}, {1, 53, 4097}, {65534}};
    ScratchDir dir;
    for (const std::size_t length : {std::size_t{0}, LINE - 1, LINE, 3 * LINE + 1, std::size_t{40000}}) {
        const std::string data = RandomBytes(length, 11);
        const auto piece = [&](std::size_t buffer, const std::vector<std::size_t>& calls) {
            const ScratchPiece file(dir, "piece");
            PieceDataChecksum checksum;
            {
                PieceChain chain(file.Sink(buffer, DefaultKernel()).release(), CHECKSUMS_AT, checksum, digest, 3);
                Feed(chain, data, calls);
                chain.Finish();
            }
            return ReadFile(file.path);
        };
        const std::string expected = piece(1, {1});
        ASSERT_NE(expected.find("\r\n"), std::string::npos);
        for (const std::size_t buffer : {std::size_t{1}, TransientFileSink::BUFFER_SIZE, std::size_t{100}, std::size_t{1} << 20})
            for (const auto& calls : callShapes)
                ASSERT_EQ(piece(buffer, calls), expected) << length << " bytes, buffer " << buffer << ", calls of " << calls.front();
    }
}

TEST(ChunkedPieceChains, StoreThePlainChainsBytesWithEveryKernelOnAnyThreadCount) {
    const FileDigest digest = SomeFileDigest();
    // Lengths on either side of a whole line, of a whole chunk and of several chunks, and none.
    const std::size_t lengths[] = {0, 1, LINE - 1, LINE, LINE + 1, CHUNK - 1, CHUNK, CHUNK + 1, 7 * CHUNK + LINE + 5, 40000 * 3 + 2};
    // Calls of the fork: a row of values in few large calls, in odd small ones, and byte by byte at first.
    const std::vector<std::vector<std::size_t>> callShapes = {{65534}, {1, 53, 4097, 2 * CHUNK + 7}, {9999}};
    const KernelChoice kernelChoices[] = {KernelChoice::Scalar, KernelChoice::Fastest256, KernelChoice::Fastest};
    ScratchDir dir;
    for (const std::size_t length : lengths) {
        // Two pieces of different data, the second a line longer, so that the chunks of a round differ.
        const std::string data[2] = {RandomBytes(length, 7), RandomBytes(length + LINE, 8)};
        const std::string expected[2] = {PlainPiece(dir, data[0], digest, 3), PlainPiece(dir, data[1], digest, 3)};
        for (const KernelChoice kernel : kernelChoices)
            for (const int threads : {1, 2, 7, 16})
                for (const auto& calls : callShapes) {
                    SCOPED_TRACE(std::to_string(length) + " bytes, kernel " + std::to_string(static_cast<int>(kernel)) + ", " +
                                 std::to_string(threads) + " threads, calls of " + std::to_string(calls.front()));
                    WorkerPool pool(threads);
                    const ScratchPiece files[2] = {ScratchPiece(dir, "a"), ScratchPiece(dir, "b")};
                    {
                        ChunkedPieceChains chains(3, &pool, kernel);  // the middle piece is not written
                        std::unique_ptr<BufferedTransformation> chain[2];
                        for (int i = 0; i < 2; ++i) {
                            auto sink = files[i].Sink(TransientFileSink::BUFFER_SIZE, kernel);
                            chain[i].reset(chains.Add(static_cast<std::size_t>(2 * i), sink.release(), CHECKSUMS_AT, digest, 3));
                        }
                        // The second piece is fed after the first, as the fork feeds them in turn.
                        Feed(*chain[0], data[0], calls);
                        Feed(*chain[1], data[1], calls, [&chains] { chains.EncodeHeld(); });
                        for (auto& c : chain) c->Finish();
                    }
                    for (int i = 0; i < 2; ++i) ASSERT_EQ(ReadFile(files[i].path), expected[i]) << "piece " << i;
                }
    }
}

// Written on the runs' threads (one thread, and two chains on two) or by writers beside (seven), a
// write error reaches the calling thread, by the round that wrote or at the latest by the end.
TEST(ChunkedPieceChains, AWriteErrorIsThrownOnTheCallingThread) {
    const FileDigest digest = SomeFileDigest();
    ScratchDir dir;
    const ScratchPiece good(dir, "good");
    const std::string readOnly = dir.Write("read-only", std::string(DATA_START, '-'));
    const int readOnlyFile = ::open(readOnly.c_str(), O_RDONLY | O_CLOEXEC);
    for (const int threads : {1, 2, 7}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        WorkerPool pool(threads);
        ChunkedPieceChains chains(2, &pool);
        std::unique_ptr<BufferedTransformation> first(
            chains.Add(0, good.Sink(TransientFileSink::BUFFER_SIZE, DefaultKernel()).release(), CHECKSUMS_AT, digest, 2));
        std::unique_ptr<BufferedTransformation> second(chains.Add(
            1, std::make_unique<TransientFileSink>(readOnlyFile, DATA_START).release(), CHECKSUMS_AT, digest, 2));
        const std::string data = RandomBytes(5 * CHUNK, 3);
        EXPECT_THROW(
            {
                for (int round = 0; round < 3; ++round) {
                    Feed(*first, data, {65534});
                    Feed(*second, data, {65534});
                    chains.EncodeHeld();
                }
                first->Finish();
                second->Finish();
            },
            WriteErr);
    }
    ::close(readOnlyFile);
}

// The split with chunked chains where the pool has more threads than pieces or writers for them
// (a few chains each at 10/15), and with plain chains otherwise: the pieces are those of the
// two-pass writer at each count, for inputs that end on either side of a line and of a chunk of the
// pieces' data, and over several slices.
TEST(ChunkedPieceChains, SplitsGiveTheSamePiecesOnOneTwoSevenAndSixteenThreads) {
    const struct {
        int needed, total;
        std::size_t size;
    } shapes[] = {
        {1, 2, 3 * CHUNK + 1}, {2, 3, 2 * (16 * CHUNK) - 1}, {2, 3, 2 * (16 * CHUNK)}, {2, 3, 2 * (40 * CHUNK + LINE) + 1},
        {10, 15, 10 * (9 * CHUNK) + 9}, {10, 15, 10 * (400 * CHUNK) + 11},
    };
    for (const auto& shape : shapes) ExpectTheSamePiecesOnEveryPool(shape.needed, shape.total, shape.size, static_cast<unsigned>(shape.size));
}

}  // namespace
}  // namespace parcelon::test
