// SPDX-License-Identifier: MIT
// FileSource: 1024-byte blocks, the end of the file without error, open and read failures.
#include "parcelon/files/FileSource.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "parcelon/codec/CRC32.h"
#include "parcelon/codec/HashFilter.h"
#include "parcelon/codec/HexEncoder.h"
#include "support/ProgramRun.h"
#include "stream/RecordingSink.h"

namespace parcelon {
namespace {

using testutil::RecordingSink;
using testutil::SinkLog;
using testutil::TakeAll;
using test::ScratchDir;
using test::ReadFile;
using Calls = std::vector<std::string>;

// Runs FileSource over scratch files and caller-made streams and compares both the bytes passed on
// and the sizes of the blocks they came in. A read that comes up short marks the stream as ended,
// while one that is filled exactly does not, which decides whether an empty block follows. The
// helper's quotient shifts the pattern every 256 bytes, so the quarters of a 1024-byte block
// differ and a misplaced piece is noticed.
std::string Content(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<char>(i * 7 + i / 256));
    return s;
}

// The log belongs to the fixture, so it outlives the source in the test body, whose sink still
// writes to it when destroyed.
class FileSourceTest : public ::testing::Test {
protected:
    ScratchDir dir;
    SinkLog log;
};

TEST_F(FileSourceTest, EmptyFileWithProduceAllPutsOneEmptyBlockThenFinishes) {
    // The flag true makes the constructor read everything and finish, so both calls are logged
    // before the next line. The empty block comes from the first read, which is what finds the
    // end.
    FileSource source(dir.Write("empty", "").c_str(), true, new RecordingSink(log));
    EXPECT_EQ(log.calls, (Calls{"PutBytes 0", "Finish"}));
    EXPECT_EQ(source.ProduceAll(), 0u);
    EXPECT_EQ(log.calls.size(), 2u);
}

TEST_F(FileSourceTest, FileOfExactlyOneBlockEndsWithAnEmptyBlock) {
    const std::string content = Content(1024);
    FileSource source(dir.Write("one-block", content).c_str(), false, new RecordingSink(log));
    // This read gets all 1024 bytes it asks for and does not touch the end. Only the next one
    // finds it, and passes on its 0 bytes.
    EXPECT_EQ(source.Produce(1024), 1024);
    EXPECT_EQ(source.Produce(1024), 0);  // the end of the file is no error
    EXPECT_EQ(log.calls, (Calls{"PutBytes 1024", "PutBytes 0"}));
    EXPECT_EQ(log.Text(), content);
}

TEST_F(FileSourceTest, LargeRequestReadsInBlocksOfAtMost1024) {
    const std::string content = Content(1500);
    FileSource source(dir.Write("1500", content).c_str(), false, new RecordingSink(log));
    // The second block asks for 1024 bytes and gets 1500 - 1024 = 476, which marks the end.
    EXPECT_EQ(source.Produce(16384), 1500);
    EXPECT_EQ(source.Produce(16384), 0);  // the stream has met its end: nothing is read or passed
    EXPECT_EQ(log.calls, (Calls{"PutBytes 1024", "PutBytes 476"}));
    EXPECT_EQ(log.Text(), content);
}

TEST_F(FileSourceTest, ProduceAllReturnsTheFileSizeAndFinishIsLeftToTheCaller) {
    const std::string content = Content(3000);
    FileSource source(dir.Write("3000", content).c_str(), false, new RecordingSink(log));
    EXPECT_EQ(source.ProduceAll(), 3000u);
    EXPECT_EQ(log.calls, (Calls{"PutBytes 1024", "PutBytes 1024", "PutBytes 952"}));
}

TEST_F(FileSourceTest, FileLargerThanTheStreamBufferComesWholeInBlocksOf1024) {
    const std::size_t size = 2 * FileSource::FILE_BUFFER_SIZE + 1000;
    const std::string content = Content(size);
    FileSource source(dir.Write("big", content).c_str(), false, new RecordingSink(log));
    std::size_t produced = 0;
    // Each call returns at most 16384 bytes, or 16 blocks, and 0 ends the loop.
    for (word16 got; (got = source.Produce(16384)) != 0;) produced += got;
    EXPECT_EQ(produced, size);
    // The division drops the short last block. The expected 1000 bytes in it rely on twice the
    // buffer size being a multiple of 1024.
    EXPECT_EQ(log.Count("PutBytes 1024"), static_cast<int>(size / 1024));
    EXPECT_EQ(log.calls.back(), "PutBytes 1000");
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing the whole content.
    EXPECT_TRUE(log.Text() == content);
}

TEST_F(FileSourceTest, MissingFileThrowsOpenErrAndCreatesNothing) {
    const std::string missing = dir.File("missing");
    EXPECT_THROW(FileSource(missing.c_str(), true, new RecordingSink(log)), OpenErr);
    EXPECT_FALSE(std::filesystem::exists(missing));
    EXPECT_TRUE(log.calls.empty());
    EXPECT_EQ(log.destroyed, 1);  // the attachment was handed over, so it goes with the source
}

TEST_F(FileSourceTest, ReadFailureThrowsReadErrAgainOnEveryProduce) {
    FileSource source(dir.File("").c_str(), false, new RecordingSink(log));  // a directory opens but cannot be read
    EXPECT_THROW(source.Produce(100), ReadErr);
    // Even a request for no bytes reports the failed state.
    EXPECT_THROW(source.Produce(0), ReadErr);
    // Finish first produces the rest, so it meets the same failure.
    EXPECT_THROW(source.Finish(), ReadErr);
}

TEST_F(FileSourceTest, BytesBeforeAReadFailureArePassedOn) {
    // Delivers its bytes, then fails like a device error on the next read.
    class FailingBuffer : public std::streambuf {
    public:
        // The get area is the string's own storage, not a copy, so the string must outlive the
        // buffer.
        explicit FailingBuffer(std::string& bytes) { setg(bytes.data(), bytes.data(), bytes.data() + bytes.size()); }
        // Called once the get area is used up. The istream catches the exception and sets its bad
        // bit, so the source sees a failed stream, not this exception.
        int_type underflow() override { throw std::ios_base::failure("device error"); }
    };
    std::string content = Content(1024);
    FailingBuffer buffer(content);
    std::istream in(&buffer);
    FileSource source(in, false, new RecordingSink(log));
    // The first block takes exactly the 1024 bytes available, and the failure comes with the
    // second. The sink must already hold the first block when the exception leaves.
    EXPECT_THROW(source.Produce(2000), ReadErr);
    EXPECT_EQ(log.Text(), content);
}

TEST_F(FileSourceTest, PutsAreRequestsToProduceAndFinishProducesTheRest) {
    std::istringstream in("abcdefgh");
    FileSource source(in, false, new RecordingSink(log));
    // Only the length counts: three bytes given means three bytes read from the stream.
    source.PutBytes(reinterpret_cast<const byte*>("XYZ"), 3);  // the data given plays no part
    EXPECT_EQ(log.Text(), "abc");
    source.PutByte('X');
    EXPECT_EQ(log.Text(), "abcd");
    source.Finish();
    EXPECT_EQ(log.Text(), "abcdefgh");
    EXPECT_EQ(log.calls.back(), "Finish");
}

TEST_F(FileSourceTest, ProduceAllIntoChecksumChainGivesTheFileChecksumText) {
    CRC32 crc;
    // The source owns the filter, and the filter owns the encoder. The one Finish from the
    // constructor runs down the chain, draws the digest and turns it into text.
    FileSource source(dir.Write("check", "123456789").c_str(), true, new HashFilter(crc, new HexEncoder));
    EXPECT_EQ(TakeAll(source), "2639F4CB");
}

TEST_F(FileSourceTest, CallersStreamIsLeftOpen) {
    const std::string file = dir.Write("callers", "abc");
    // The inner block destroys the source before the check, so a close in its destructor would
    // show.
    std::ifstream in(file, std::ios::binary);
    { FileSource source(in, true); }
    EXPECT_TRUE(in.is_open());
}

}  // namespace
}  // namespace parcelon
