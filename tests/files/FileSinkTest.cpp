// SPDX-License-Identifier: MIT
// FileSink: binary writes, truncation on open, and write failures as WriteErr.
#include "parcelon/files/FileSink.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "support/ProgramRun.h"

namespace parcelon {
namespace {

using test::ScratchDir;
using test::ReadFile;

// Writes through FileSink to scratch files, to /dev/full and to a string stream, then reads the
// result back or expects an exception. Bytes wait in the stream's buffer until it fills, Finish
// flushes it or the sink is destroyed, so the moment of each check matters. A failed write can
// therefore surface in a later call than the one that brought the bytes.
TEST(FileSink, OpeningCutsAnExistingFileAtOnce) {
    ScratchDir dir;
    const std::string file = dir.Write("old", "old content");
    FileSink sink(file.c_str());
    EXPECT_EQ(std::filesystem::file_size(file), 0u);
}

TEST(FileSink, BytesArriveUnchangedWithoutCarriageReturns) {
    ScratchDir dir;
    const std::string file = dir.File("out");
    // The literal has 22 characters, and its closing zero is the 23rd byte. The first 20 end with
    // the inner zero, and FF, a line feed and the last zero follow one by one.
    const std::string content("line one\nline two\r\n\0\xFF\n", 23);
    {
        FileSink sink(file.c_str());
        sink.PutBytes(reinterpret_cast<const byte*>(content.data()), 20);
        // An empty block may come with a null pointer and must add nothing.
        sink.PutBytes(nullptr, 0);
        for (std::size_t i = 20; i < content.size(); ++i) sink.PutByte(static_cast<byte>(content[i]));
        sink.Finish();
        EXPECT_EQ(ReadFile(file), content);  // on disk after the flush, before the close
    }
    EXPECT_EQ(ReadFile(file), content);
}

TEST(FileSink, BytesNeverFlushedReachTheFileAtTheClose) {
    ScratchDir dir;
    const std::string file = dir.File("unfinished");
    // The temporary sink is destroyed at the end of this statement, which closes the file before
    // it is read.
    FileSink(file.c_str()).PutBytes(reinterpret_cast<const byte*>("abc"), 3);
    EXPECT_EQ(ReadFile(file), "abc");
}

TEST(FileSink, FinishWithoutInputLeavesAnEmptyFile) {
    ScratchDir dir;
    const std::string file = dir.File("empty");
    FileSink(file.c_str()).Finish();
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(std::filesystem::file_size(file), 0u);
}

TEST(FileSink, UncreatableFileThrowsOpenErr) {
    ScratchDir dir;
    EXPECT_THROW(FileSink(dir.File("no-such-directory/out").c_str()), OpenErr);
}

TEST(FileSink, FullDeviceThrowsWriteErrAtTheFlushAndAfter) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    // Opening /dev/full succeeds, but each write to it fails for lack of space.
    FileSink sink("/dev/full");
    sink.PutBytes(reinterpret_cast<const byte*>("abc"), 3);  // still in the stream's buffer
    EXPECT_THROW(sink.Finish(), WriteErr);
    EXPECT_THROW(sink.PutByte('x'), WriteErr);  // the failed state stays
}

// More than the file's stream buffer holds, in blocks and single bytes that straddle its end.
TEST(FileSink, ManyBuffersFullArriveInOrderAndAFullDeviceFailsBeforeTheFlush) {
    ScratchDir dir;
    const std::string file = dir.File("big");
    std::string content(2 * FileSink::FILE_BUFFER_SIZE + 12345, '\0');
    // The factor alone repeats every 256 bytes. The quotient shifts the pattern by one every 65521
    // bytes, so blocks swapped between such stretches show up.
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 131 + i / 65521);
    {
        FileSink sink(file.c_str());
        const auto* data = reinterpret_cast<const byte*>(content.data());
        std::size_t at = 0;
        // The block sizes run 1, 10, 37, 118, 361 and so on, and wrap at 16 bits: 29521 would be
        // followed by 23034. Their ends thus fall at uneven places in the buffer.
        for (word16 block = 1; at < content.size(); block = static_cast<word16>(block * 3 + 7)) {
            // The last block is cut to what is left, so the loop ends exactly at the end of the
            // content.
            const std::size_t n = std::min<std::size_t>(block, content.size() - at);
            if (n == 1) sink.PutByte(data[at]);
            else sink.PutBytes(data + at, static_cast<word16>(n));
            at += n;
        }
        sink.Finish();
    }
    EXPECT_EQ(ReadFile(file), content);

    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    FileSink full("/dev/full");
    const auto* data = reinterpret_cast<const byte*>(content.data());
    // There is no Finish here, so the exception has to come from a PutBytes that makes the stream
    // empty its buffer to the device.
    EXPECT_THROW(
        for (std::size_t at = 0; at + 65535 <= content.size(); at += 65535) full.PutBytes(data + at, 65535), WriteErr);
}

TEST(FileSink, WritesToACallersStreamAndChecksItsState) {
    std::ostringstream out;
    FileSink sink(out);
    sink.PutBytes(reinterpret_cast<const byte*>("ab"), 2);
    sink.PutByte('c');
    sink.Finish();
    EXPECT_EQ(out.str(), "abc");
    out.setstate(std::ios::eofbit);  // any flag counts as a failure
    EXPECT_THROW(sink.PutBytes(reinterpret_cast<const byte*>("d"), 1), WriteErr);
}

}  // namespace
}  // namespace parcelon
