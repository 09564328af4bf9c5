// SPDX-License-Identifier: MIT
// Files beyond 4 GiB without writing gigabytes: the sinks and the file source at offsets past 4 GiB
// of sparse files, and parcelon's sizing of sparse files of 5 GiB and of 2^62 bytes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/TransientFileSink.h"
#include "parcelon/files/FileSink.h"
#include "parcelon/files/FileSource.h"
#include "parcelon/stream/ByteQueue.h"
#include "support/ProgramRun.h"

namespace parcelon::test {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kFiveGiB = std::int64_t{5} << 30;
constexpr std::int64_t kFourGiB = std::int64_t{4} << 30;

std::string ReadAt(const fs::path& file, std::int64_t offset, std::size_t length) {
    std::string data(length, '\0');
    const int fd = ::open(file.c_str(), O_RDONLY);
    const ssize_t n = ::pread(fd, data.data(), length, offset);
    ::close(fd);
    data.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
    return data;
}

void WriteAt(const fs::path& file, std::int64_t offset, const std::string& data) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_EQ(::pwrite(fd, data.data(), data.size(), offset), static_cast<ssize_t>(data.size()));
    ::close(fd);
}

// The bytes the file really holds on disk: a sparse file stays small.
std::int64_t AllocatedBytes(const fs::path& file) {
    struct stat st{};
    ::stat(file.c_str(), &st);
    return std::int64_t{st.st_blocks} * 512;
}

class LargeFile : public ::testing::Test {
protected:
    ScratchDir dir;
};

TEST_F(LargeFile, TransientFileSinkWritesAndOverwritesPastFourGiB) {
    const fs::path piece = dir / "big.001";
    const std::int64_t start = kFiveGiB + 7;
    std::string text(299, 'x');
    text += '\n';  // stored as CR LF
    {
        TransientFileSink sink(piece.c_str(), start);
        sink.PutBytes(reinterpret_cast<const byte*>(text.data()), static_cast<word16>(text.size()));
        sink.EndInput();
        EXPECT_EQ(sink.Position(), start + 301);
        const byte crc[8] = {'0', '1', '2', '3', '4', '5', '6', '7'};
        sink.OverwriteAt(crc, 8, start + 3);
    }
    EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(piece)), start + 301);
    EXPECT_EQ(ReadAt(piece, start, 14), "xxx01234567xxx");
    EXPECT_EQ(ReadAt(piece, start + 297, 4), "xx\r\n");
    EXPECT_EQ(ReadAt(piece, start - 1, 1), std::string(1, '\0'));
    EXPECT_LT(AllocatedBytes(piece), 1 << 20);
}

TEST_F(LargeFile, FileSinkWritesPastFourGiB) {
    const fs::path file = dir / "rebuilt.bin";
    WriteAt(file, 0, "head");
    std::fstream stream(file, std::ios::in | std::ios::out | std::ios::binary);
    stream.seekp(kFiveGiB);
    ASSERT_TRUE(stream.good());
    {
        FileSink sink(stream);
        const std::string tail = "tail past 4 GiB";
        sink.PutBytes(reinterpret_cast<const byte*>(tail.data()), static_cast<word16>(tail.size()));
        sink.Finish();
    }
    stream.close();
    EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(file)), kFiveGiB + 15);
    EXPECT_EQ(ReadAt(file, kFiveGiB, 15), "tail past 4 GiB");
    EXPECT_EQ(ReadAt(file, 0, 4), "head");
    EXPECT_LT(AllocatedBytes(file), 1 << 20);
}

TEST_F(LargeFile, FileSourceReadsPastFourGiB) {
    const fs::path file = dir / "sparse.bin";
    const std::string tail(3000, 'T');  // several 1024-byte blocks
    WriteAt(file, kFiveGiB, tail);
    std::ifstream stream(file, std::ios::binary);
    stream.seekg(kFiveGiB - 10);
    FileSource source(stream, true, new ByteQueue(256));
    std::string got(source.PendingCount(), '\0');
    ASSERT_EQ(got.size(), 3010u);
    source.TakeBytes(reinterpret_cast<byte*>(got.data()), static_cast<word16>(got.size()));
    EXPECT_EQ(got, std::string(10, '\0') + tail);
}

// A sparse file of 5 GiB: the length and the counts take 64 bits (a 32-bit length would wrap to
// 1 GiB), and with the default settings the run refuses the 16787 pieces and writes none.
TEST_F(LargeFile, ParcelonSizesAFiveGiBSparseFileExactly) {
    {
        std::ofstream create(dir / "big.dat");
    }
    fs::resize_file(dir / "big.dat", static_cast<std::uintmax_t>(kFiveGiB));
    const std::int64_t needed = (kFiveGiB + 10 + 479760 - 1) / 479760;
    const std::int64_t total = needed + (50 * needed + 99) / 100;
    const ProgramResult r = RunProgram(PARCELON_EXE, {"big.dat"}, dir.path());
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.out, "Parcelon version 1.0\n\nSplitting file big.dat\n into " + std::to_string(total) + " pieces with " +
                         std::to_string(needed) + " pieces needed for reconstruction.\n");
    EXPECT_EQ(r.err, "Cannot handle more than 999 pieces.  Try a larger piece size.\n");
    EXPECT_GT(needed, kFourGiB / 479760);
    EXPECT_FALSE(fs::exists(dir / "big.001"));
}

// tmpfs allows sparse files of up to 2^63 - 1 bytes; there the counts of a 2^62-byte file with
// the smallest pieces and the largest redundancy would overflow if formed naively.
TEST_F(LargeFile, ParcelonSizesASparseFileOfTwoToTheSixtySecondBytes) {
    const fs::path shm = "/dev/shm";
    if (!fs::is_directory(shm)) GTEST_SKIP() << "no /dev/shm";
    const fs::path file = shm / ("parcelon-huge-" + std::to_string(::getpid()) + ".dat");
    {
        std::ofstream create(file);
    }
    std::error_code ec;
    fs::resize_file(file, std::uintmax_t{1} << 62, ec);
    if (ec) {
        fs::remove(file);
        GTEST_SKIP() << "this file system does not take a 2^62-byte sparse file: " << ec.message();
    }
    const ProgramResult r = RunProgram(PARCELON_EXE, {"-s", "10", "-r", "32767", file.string()}, dir.path());
    fs::remove(file);
    EXPECT_EQ(r.status, 4);
    EXPECT_NE(r.out.find(" into 6315511848652206835 pieces with 19215358410114117 pieces needed for reconstruction.\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.err, "Cannot handle more than 999 pieces.  Try a larger piece size.\n");
}

}  // namespace
}  // namespace parcelon::test
