// SPDX-License-Identifier: MIT
// The split's one pass over its input: its pieces are byte for byte those of the two-pass buffer
// writer at 2 to 999 pieces, by name and by descriptor, none is named before all are complete, and a
// piece still being written holds blank checksum fields that the checks call incomplete.
#include "app/SplitFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>

#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "parcelon/files/OutputFolder.h"
#include "parcelon/piece/PieceFormat.h"
#include "parcelon/piece/PieceReader.h"
#include "parcelon/piece/PieceWriter.h"
#include "parcelon/share/Workers.h"
#include "app/SplitOnPools.h"
#include "support/ProgramRun.h"

namespace parcelon::test {
namespace {

std::span<const byte> Bytes(const std::string& s) { return {reinterpret_cast<const byte*>(s.data()), s.size()}; }

// Writes the pieces of input through WritePieceSet with every file held open by descriptor, as
// unparcelon --restore does, and returns their texts.
std::vector<std::string> PiecesByDescriptor(const ScratchDir& dir, int needed, int total) {
    const int inputFile = ::open(dir.File("data.bin").c_str(), O_RDONLY | O_CLOEXEC);
    std::vector<int> pieceFiles;
    for (int k = 1; k <= total; ++k)
        pieceFiles.push_back(::open(dir.File("restored" + std::to_string(k)).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    PieceSetRequest request{nullptr, "data.bin", needed, total, {}, false, inputFile};
    request.pieceDescriptor = [&pieceFiles](int k) { return pieceFiles[k - 1]; };
    WritePieceSet(request);
    std::vector<std::string> texts;
    for (int k = 1; k <= total; ++k) {
        ::close(pieceFiles[k - 1]);
        texts.push_back(ReadFile(dir / ("restored" + std::to_string(k))));
    }
    ::close(inputFile);
    return texts;
}

// The counts come from -s and -r: a piece of s lines holds 48 s - 240 bytes of data, and the
// total is NEEDED plus r percent of it, rounded up.
TEST(SplitFile, OneReadWritesTheTwoPassPiecesByteForByte) {
    const struct {
        std::size_t size;
        std::vector<std::string> options;
        int needed, total;
    } cases[] = {
        {1000, {}, 1, 2},
        {5001, {"-r", "200"}, 1, 3},
        {9 * 720 + 300, {"-s", "20"}, 10, 15},
        {139 * 720 + 300, {"-s", "20"}, 140, 210},
        {665 * 240 + 100, {"-s", "10"}, 666, 999},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.total) + " pieces");
        ScratchDir dir;
        const std::string content = RandomBytes(c.size, static_cast<unsigned>(c.total));
        dir.Write("data.bin", content);
        std::vector<std::string> args = c.options;
        args.push_back("data.bin");
        ASSERT_EQ(RunProgram(PARCELON_EXE, args, dir.path()).status, 0);

        const std::vector<std::string> expected = PieceTexts(Bytes(content), {"data.bin", c.needed, c.total});
        for (int k = 1; k <= c.total; ++k)
            ASSERT_EQ(ReadFile(dir / PieceName("data.", k)), expected[k - 1]) << "piece " << k;
        EXPECT_FALSE(std::filesystem::exists(dir / PieceName("data.", c.total + 1)));
        EXPECT_EQ(PiecesByDescriptor(dir, c.needed, c.total), expected);
    }
}

// The piece chains are fed and finished on several threads when there are workers for them: the
// pieces stay those of the two-pass writer with 1, 2, 7 and 16 workers, over several calls of the fork.
TEST(SplitFile, PiecesAreTheSameForOneTwoSevenAndSixteenWorkers) {
    const struct {
        int needed, total;
        std::size_t size;
    } shapes[] = {{2, 3, 300001}, {10, 15, 300000}, {140, 210, 400001}, {666, 999, 300000}};
    for (const auto& shape : shapes) ExpectTheSamePiecesOnEveryPool(shape.needed, shape.total, shape.size, static_cast<unsigned>(shape.needed));
}

// The first `cores` of the cores this process may run on, for a program started from the test.
void RunOnCores(int cores) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) ::_exit(120);
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int c = 0, taken = 0; c < CPU_SETSIZE && taken < cores; ++c)
        if (CPU_ISSET(c, &allowed)) {
            CPU_SET(c, &set);
            ++taken;
        }
    if (::sched_setaffinity(0, sizeof set, &set) != 0) ::_exit(121);
}

// The programs' pieces are the two-pass writer's with every kernel the environment can choose and
// at 1, 2, 7 and 16 threads: parcelon on one core and on two (its threads follow its cores), and
// unparcelon --restore with -j 7 and -j 16, which writes the pieces after the first `needed`
// through the same pass. Each input takes several calls of the fork on one thread as on many, and
// holds words that are escaped.
TEST(SplitFile, ProgramsWriteTheSamePiecesWithEveryKernelAtEveryThreadCount) {
    const struct {
        int needed, total, lines;
    } shapes[] = {{2, 3, 3000}, {10, 15, 700}, {140, 210, 100}, {666, 999, 50}};
    // An emulated processor of a cross build runs the scalar kernels whatever the environment says.
    std::vector<const char*> kernels = {nullptr};
    if (std::string(PARCELON_TEST_EMULATOR).empty()) kernels = {nullptr, "PARCELON_NO_AVX512", "PARCELON_NO_SIMD"};
    for (const auto& shape : shapes) {
        // A piece of s lines holds 48 s - 240 bytes, 10 of which the end marker takes.
        const std::size_t capacity = 48 * static_cast<std::size_t>(shape.lines) - 240;
        const std::size_t size = static_cast<std::size_t>(shape.needed - 1) * capacity + capacity / 2;
        const std::string content = RandomBytesWithEscapes(size, static_cast<unsigned>(shape.total));
        const std::vector<std::string> expected = PieceTexts(Bytes(content), {"data.bin", shape.needed, shape.total});
        for (const char* kernel : kernels) {
            const auto setup = [kernel](int cores) {
                return [kernel, cores] {
                    if (kernel) ::setenv(kernel, "1", 1);
                    if (cores > 0) RunOnCores(cores);
                };
            };
            const std::string kernelName = kernel ? kernel : "the fastest kernel";
            for (const int cores : {1, 2}) {
                SCOPED_TRACE(std::to_string(shape.total) + " pieces, " + kernelName + ", parcelon on " + std::to_string(cores) + " cores");
                ScratchDir dir;
                dir.Write("data.bin", content);
                const ProgramResult split =
                    RunProgram(PARCELON_EXE, {"-s", std::to_string(shape.lines), "data.bin"}, dir.path(), setup(cores));
                ASSERT_EQ(split.status, 0) << split.err;
                for (int k = 1; k <= shape.total; ++k)
                    ASSERT_EQ(ReadFile(dir / PieceName("data.", k)), expected[k - 1]) << "piece " << k;
            }
            for (const int threads : {7, 16}) {
                SCOPED_TRACE(std::to_string(shape.total) + " pieces, " + kernelName + ", restored with -j " + std::to_string(threads));
                ScratchDir dir;
                std::vector<std::string> args = {"--restore", "-q", "-j", std::to_string(threads)};
                for (int k = 1; k <= shape.needed; ++k) {
                    dir.Write(PieceName("data.", k), expected[k - 1]);
                    args.push_back(PieceName("data.", k));
                }
                const ProgramResult restore = RunProgram(UNPARCELON_EXE, args, dir.path(), setup(0));
                ASSERT_EQ(restore.status, 0) << restore.err;
                for (int k = shape.needed + 1; k <= shape.total; ++k)
                    ASSERT_EQ(ReadFile(dir / PieceName("data.", k)), expected[k - 1]) << "piece " << k;
            }
        }
    }
}

// Mid-run no piece has its name yet. Where the pieces have hidden names, every one of them holds
// 8 spaces in FILECRC and in PIECECRC and reads as incomplete; at the end each name holds a good
// piece and nothing hidden is left, both ways.
TEST(SplitFile, NoPieceIsNamedBeforeAllAreCompleteAndAPieceBeingWrittenHasBlankChecksumFields) {
    const std::string blankLine = "FILECRC:          PIECECRC:         \r\n";
    for (const NewFileMethod method : {NewFileMethod::Unnamed, NewFileMethod::HiddenName}) {
        SCOPED_TRACE(method == NewFileMethod::Unnamed ? "unnamed" : "hidden names");
        SetNewFileMethod(method);
        ScratchDir dir;
        const std::string input = dir.Write("data.bin", RandomBytes(200000, 5));
        std::vector<std::string> hidden;
        int named = 0;
        const PieceSetRequest request{input.c_str(), "data.bin", 2, 3,
                                      [&dir](int k) { return dir.File(PieceName("data.", k)); }, false};
        EXPECT_TRUE(WritePieceSet(request, [&] {
            for (int k = 1; k <= 3; ++k) named += std::filesystem::exists(dir / PieceName("data.", k));
            for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
                if (entry.path().filename() != "data.bin") hidden.push_back(ReadFile(entry.path()));
        }));
        SetNewFileMethod(NewFileMethod::Unnamed);
        EXPECT_EQ(named, 0);
        ASSERT_EQ(hidden.size(), method == NewFileMethod::HiddenName ? 3u : 0u);
        for (const std::string& text : hidden) {
            EXPECT_NE(text.find("ENCODING: BASE64\r\n" + blankLine), std::string::npos) << text.substr(0, 200);
            const std::vector<FoundPiece> found = ReadPieces(text + std::string(PIECE_END_LINE) + "\r\n");
            ASSERT_EQ(found.size(), 1u);
            EXPECT_EQ(found[0].status, FoundPieceStatus::Incomplete);
            EXPECT_EQ(found[0].reason, "incomplete (its checksum was never written)");
        }
        for (int k = 1; k <= 3; ++k)
            EXPECT_EQ(ReadPieces(ReadFile(dir / PieceName("data.", k)))[0].status, FoundPieceStatus::Good) << k;
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 4);
    }
}

// The pass reads no further than the length it is given, however long the file is (one that grew
// since it was announced): the pieces are those of its first bytes.
TEST(SplitFile, ThePassReadsNoFurtherThanTheLengthItIsGiven) {
    ScratchDir dir;
    const std::string content = RandomBytes(300000, 7);
    const std::string input = dir.Write("data.bin", content + RandomBytes(100000, 8));
    PieceSetRequest request{input.c_str(), "data.bin", 2, 3, [&dir](int k) { return dir.File(PieceName("data.", k)); }, false};
    request.inputLength = static_cast<std::int64_t>(content.size());
    EXPECT_TRUE(WritePieceSet(request));
    const std::vector<std::string> expected = PieceTexts(Bytes(content), {"data.bin", 2, 3});
    for (int k = 1; k <= 3; ++k) EXPECT_EQ(ReadFile(dir / PieceName("data.", k)), expected[k - 1]) << k;
}

// A request whose mayName says no at the end names nothing and leaves the earlier pieces.
TEST(SplitFile, APieceSetThatMayNotBeNamedLeavesTheEarlierPieces) {
    ScratchDir dir;
    const std::string input = dir.Write("data.bin", RandomBytes(50000, 6));
    dir.Write("data.002", "an earlier piece");
    PieceSetRequest request{input.c_str(), "data.bin", 2, 3, [&dir](int k) { return dir.File(PieceName("data.", k)); }, false};
    request.mayName = [] { return false; };
    EXPECT_FALSE(WritePieceSet(request));
    EXPECT_EQ(ReadFile(dir / "data.002"), "an earlier piece");
    EXPECT_FALSE(std::filesystem::exists(dir / "data.001"));
    EXPECT_FALSE(std::filesystem::exists(dir / "data.003"));
}

}  // namespace
}  // namespace parcelon::test
