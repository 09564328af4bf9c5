// SPDX-License-Identifier: MIT
// The sources of a rebuild produced on several threads: SourceRounds on its own, and rebuilds with
// 1, 2 and 7 workers, which must write the same file and fall back on damaged pieces as on one.
#include "app/ParallelProduce.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "parcelon/piece/PieceGroups.h"
#include "app/RebuildFile.h"
#include "app/RunReport.h"
#include "app/SplitFile.h"
#include "app/UnparcelonCommand.h"
#include "parcelon/files/FileErrors.h"
#include "parcelon/piece/PieceCheck.h"
#include "parcelon/piece/PieceDataCheck.h"
#include "parcelon/piece/PieceFormat.h"
#include "parcelon/share/Workers.h"
#include "support/ProgramRun.h"

namespace parcelon::test {
namespace {

namespace fs = std::filesystem;

// The byte at position `at` of source `index`: every source's stream is its own.
byte SourceByte(std::size_t index, std::size_t at) { return static_cast<byte>(at * 31 + index * 7 + at / 251); }

// Produces `length` bytes of its own stream, count at a time; throws `failure` (when set) at the
// first call that starts at byte failAt or later. The attachment becomes owned by it.
class StreamSource : public Source {
public:
    enum class Failure { None, Read, Rejected };

    StreamSource(std::size_t index, std::size_t length, BufferedTransformation* attachment, Failure failure = Failure::None,
                 std::size_t failAt = 0)
        : Source(attachment), index(index), length(length), failure(failure), failAt(failAt) {}

    word16 Produce(word16 count) override {
        if (at >= failAt && failure == Failure::Read) throw ReadErr();
        if (at >= failAt && failure == Failure::Rejected) throw PieceRejected();
        const std::size_t n = std::min<std::size_t>(count, length - at);
        std::vector<byte> bytes(n);
        for (std::size_t i = 0; i < n; ++i) bytes[i] = SourceByte(index, at + i);
        if (n != 0) attachment->PutBytes(bytes.data(), static_cast<word16>(n));
        at += n;
        return static_cast<word16>(n);
    }
    word32 ProduceAll() override {
        word32 total = 0;
        for (word16 n; (n = Produce(4096)) != 0;) total += n;
        return total;
    }

private:
    std::size_t index, length, at = 0;
    Failure failure;
    std::size_t failAt;
};

// What one destination received, and how often it was finished; both borrowed by its sink.
struct Received {
    std::string bytes;
    int finishes = 0;
};

class RecordingSink : public Sink {
public:
    explicit RecordingSink(Received& into) : into(into) {}
    void PutByte(byte b) override { into.bytes.push_back(static_cast<char>(b)); }
    void PutBytes(const byte* data, word16 length) override { into.bytes.append(reinterpret_cast<const char*>(data), length); }
    void Finish() override { ++into.finishes; }

private:
    Received& into;
};

// Every source's stream reaches its own destination whole, in order, and is finished once, on one
// thread and on pools of 2 and 7, with sources that end at different rounds or have nothing at all.
TEST(SourceRounds, EverySourceReachesItsDestinationWholeAndFinishedOnce) {
    const std::vector<std::size_t> lengths = {0, 1, 4096, 70000, 300001, 12345, 65535, 65536, 200000};
    for (const int workers : {1, 2, 7}) {
        SCOPED_TRACE(std::to_string(workers) + " workers");
        WorkerPool pool(workers);
        std::vector<Received> received(lengths.size());
        SourceRounds rounds(static_cast<int>(lengths.size()), 100000, &pool, 0, 0);
        std::vector<std::unique_ptr<Source>> sources;
        for (std::size_t i = 0; i < lengths.size(); ++i)
            sources.push_back(std::make_unique<StreamSource>(i, lengths[i], rounds.End(new RecordingSink(received[i]))));
        rounds.ProduceAll(sources);
        for (std::size_t i = 0; i < lengths.size(); ++i) {
            ASSERT_EQ(received[i].bytes.size(), lengths[i]) << "source " << i;
            for (std::size_t at = 0; at < lengths[i]; ++at)
                ASSERT_EQ(static_cast<byte>(received[i].bytes[at]), SourceByte(i, at)) << "source " << i << " byte " << at;
            EXPECT_EQ(received[i].finishes, 1) << "source " << i;
        }
    }
}

// Failures in one round come back on the calling thread as the first of them in source order would
// on one thread, and nothing of that round goes on to a destination, which stays unfinished.
TEST(SourceRounds, TheFirstFailureInSourceOrderComesBack) {
    using Failure = StreamSource::Failure;
    for (const int workers : {1, 2, 7}) {
        SCOPED_TRACE(std::to_string(workers) + " workers");
        WorkerPool pool(workers);
        for (const bool readFirst : {true, false}) {
            std::vector<Received> received(8);
            SourceRounds rounds(8, 1 << 20, &pool, 0, 0);
            std::vector<std::unique_ptr<Source>> sources;
            for (std::size_t i = 0; i < received.size(); ++i) {
                Failure failure = Failure::None;
                if (i == 3) failure = readFirst ? Failure::Read : Failure::Rejected;
                if (i == 5) failure = readFirst ? Failure::Rejected : Failure::Read;
                if (i == 1) failure = Failure::Read;  // a round later
                sources.push_back(std::make_unique<StreamSource>(i, std::size_t{1} << 20, rounds.End(new RecordingSink(received[i])),
                                                                 failure, i == 1 ? 600000 : 300000));
            }
            if (readFirst)
                EXPECT_THROW(rounds.ProduceAll(sources), ReadErr);
            else
                EXPECT_THROW(rounds.ProduceAll(sources), PieceRejected);
            // Every source passed on the same rounds before the failing one. On one thread the sources
            // before the failing one have passed on one more step.
            const std::size_t passed = received[7].bytes.size();
            EXPECT_GT(passed, 0u);
            EXPECT_LT(passed, std::size_t{400000});
            for (std::size_t i = 0; i < received.size(); ++i) {
                const std::size_t expected = workers == 1 && i < 3 ? passed + SourceRounds::TEXT_STEP : passed;
                EXPECT_EQ(received[i].bytes.size(), expected) << "source " << i;
                EXPECT_EQ(received[i].finishes, 0) << "source " << i;
            }
        }
    }
}

// The pieces of `content` at needed of total, as the split writes them into dir.
void Split(const ScratchDir& dir, const std::string& content, int needed, int total) {
    const std::string input = dir.Write("data.bin", content);
    WritePieceSet({input.c_str(), "data.bin", needed, total, [&dir](int k) { return dir.File(PieceName("data.", k)); }, false});
    fs::remove(input);
}

// The rebuild after a full check of the last `needed` pieces, into dir / name.
RebuildOutcome RebuildChecked(const ScratchDir& dir, int needed, int total, const std::string& name, WorkerPool& pool) {
    std::vector<PieceCheck> checks;
    for (int k = total - needed + 1; k <= total; ++k) checks.push_back(CheckPiece(dir.File(PieceName("data.", k))));
    std::vector<PieceGroup> groups = GroupPieces(checks);
    if (groups.size() != 1) return RebuildOutcome::CannotRebuild;
    std::ostringstream out, err;
    RunReport report(out, err);
    RebuildOptions options;
    options.quiet = true;
    options.directory = dir.path();
    options.outputName = name;
    options.pool = &pool;
    return RebuildGroup(groups.front(), options, report);
}

// unparcelon in a child of this process with -j workers, on the given pieces.
ProgramResult RunUnparcelon(const ScratchDir& dir, int workers, std::vector<std::string> args) {
    return RunInChild(
        [&] {
            args.insert(args.begin(), {"unparcelon", "-j", std::to_string(workers)});
            std::vector<char*> argv;
            for (std::string& arg : args) argv.push_back(arg.data());
            argv.push_back(nullptr);
            return UnparcelonMain(static_cast<int>(args.size()), argv.data());
        },
        dir.path());
}

std::vector<std::string> LastPieces(int needed, int total) {
    std::vector<std::string> names;
    for (int k = total - needed + 1; k <= total; ++k) names.push_back(PieceName("data.", k));
    return names;
}

// The same file from the same pieces with 1, 2 and 7 workers, after a full check and in one pass,
// at shapes with few, many and most pieces: with many, the rounds run, several of them; with most,
// the pieces end in the first round.
TEST(ParallelRebuild, TheFileIsTheSameForOneTwoAndSevenWorkers) {
    const struct {
        int needed, total;
        std::size_t size;
    } shapes[] = {{10, 15, 300001}, {140, 210, 2400000}, {666, 999, 350003}};
    for (const auto& shape : shapes) {
        ScratchDir dir;
        const std::string content = RandomBytes(shape.size, static_cast<unsigned>(shape.total));
        Split(dir, content, shape.needed, shape.total);
        for (const int workers : {1, 2, 7}) {
            SCOPED_TRACE(std::to_string(shape.total) + " pieces, " + std::to_string(workers) + " workers");
            {
                // Gone before the child below is forked: a process forked with threads running
                // has only the one that forked it.
                WorkerPool pool(workers);
                const std::string checked = "checked" + std::to_string(workers) + ".bin";
                ASSERT_EQ(RebuildChecked(dir, shape.needed, shape.total, checked, pool), RebuildOutcome::Rebuilt);
                EXPECT_TRUE(ReadFile(dir / checked) == content);
            }

            const std::string once = "once" + std::to_string(workers) + ".bin";
            std::vector<std::string> args = {"-q", "-o", once};
            for (const std::string& name : LastPieces(shape.needed, shape.total)) args.push_back(name);
            const ProgramResult r = RunUnparcelon(dir, workers, args);
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_TRUE(ReadFile(dir / once) == content);
        }
    }
}

// The programs' kernels are chosen once a run, so each kernel is a run of the built unparcelon with
// the environment that chooses it: the same file from the same pieces at 1, 2, 7 and 16 threads with
// the scalar twins, the 256-bit vectors and the widest this processor has, in stripes and streaming.
TEST(ParallelRebuild, TheFileIsTheSameAtEveryThreadCountWithEveryKernel) {
    const struct {
        int needed, total;
        std::size_t size;
    } shapes[] = {{2, 3, 400001}, {10, 15, 300001}, {666, 999, 700003}};  // 666: two stripes, the last short
    const char* const kernels[] = {"PARCELON_NO_SIMD", "PARCELON_NO_AVX512", nullptr};
    for (const auto& shape : shapes) {
        ScratchDir dir;
        const std::string content = RandomBytes(shape.size, static_cast<unsigned>(shape.needed));
        Split(dir, content, shape.needed, shape.total);
        for (const char* kernel : kernels) {
            for (const int threads : {1, 2, 7, 16}) {
                SCOPED_TRACE(std::to_string(shape.total) + " pieces, " + std::to_string(threads) + " threads, " +
                             (kernel ? kernel : "the widest kernels"));
                std::vector<std::string> args = {"-q", "-f", "-j", std::to_string(threads), "-o", "out.bin"};
                for (const std::string& name : LastPieces(shape.needed, shape.total)) args.push_back(name);
                const ProgramResult r = RunProgram(UNPARCELON_EXE, args, dir.path(), [kernel] {
                    if (kernel) ::setenv(kernel, "1", 1);
                });
                ASSERT_EQ(r.status, 0) << r.err;
                EXPECT_TRUE(ReadFile(dir / "out.bin") == content);
            }
        }
    }
}

// Replaces a character in the middle of the data line `line` (from 1 after the header) of a piece:
// by another Base64 character, which only the checksum at the end shows, or by one outside it.
void DamagePiece(const fs::path& piece, int line, char replacement) {
    std::string text = ReadFile(piece);
    std::size_t at = 0;
    for (int i = 0; i < HEADER_LINES + line - 1; ++i) at = text.find('\n', at) + 1;
    char& c = text[at + 10];
    c = replacement != 0 ? replacement : (c == 'A' ? 'B' : 'A');
    WriteFile(piece, text);
}

// A joined piece that fails its checks in the one pass stops the rebuild, which starts again after
// a full check without it, with the messages and the file of one worker: whether the damage shows
// at the end of the piece or in its middle, a round or more in.
TEST(ParallelRebuild, ADamagedJoinedPieceFallsBackAsOnOneWorker) {
    ScratchDir dir;
    const std::string content = RandomBytes(1800000, 77);
    Split(dir, content, 40, 60);
    const std::string pristine = ReadFile(dir / PieceName("data.", 3));
    for (const char replacement : {'\0', '*'}) {
        SCOPED_TRACE(replacement == 0 ? "checksum" : "bad line");
        WriteFile(dir / PieceName("data.", 3), pristine);
        DamagePiece(dir / PieceName("data.", 3), 700, replacement);
        std::vector<std::string> args = {"-f", "-o", "out.bin"};
        for (int k = 1; k <= 60; ++k) args.push_back(PieceName("data.", k));
        const ProgramResult one = RunUnparcelon(dir, 1, args);
        ASSERT_EQ(one.status, 0) << one.err;
        EXPECT_TRUE(ReadFile(dir / "out.bin") == content);
        EXPECT_EQ(one.err.rfind("unparcelon: " + PieceName("data.", 3) + ": damaged (", 0), 0u) << one.err;
        fs::remove(dir / "out.bin");
        for (const int workers : {2, 7}) {
            SCOPED_TRACE(std::to_string(workers) + " workers");
            const ProgramResult r = RunUnparcelon(dir, workers, args);
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err, one.err);
            EXPECT_EQ(r.out, one.out);
            EXPECT_TRUE(ReadFile(dir / "out.bin") == content);
            fs::remove(dir / "out.bin");
        }
    }
}

}  // namespace
}  // namespace parcelon::test
