// SPDX-License-Identifier: MIT
// TransientFileSink: whole-buffer flushes, stored offsets with CR LF, OverwriteAt and write errors.
#include "app/TransientFileSink.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "parcelon/files/FileErrors.h"
#include "support/ProgramRun.h"

namespace parcelon::test {
namespace {

namespace fs = std::filesystem;

// Each test puts text into a sink, lets full buffers or EndInput flush it, then reads the file
// back from disk, so what is compared is the stored bytes rather than the sink's own account. Line
// feeds go in as one byte and come out as CR LF, which is why expected sizes and positions run
// ahead of the input. Later tests swap the named file between flushes, or hand the sink an open
// descriptor, to pin down which file a flush may reach. The scratch directory is shared by all the
// sinks of one test.
class TransientFileSinkTest : public ::testing::Test {
protected:
    // The length is passed as a word16, so one call can take at most 65535 bytes; a longer text
    // would be cut. Tests with much text put it in slices.
    void Put(TransientFileSink& sink, const std::string& text) {
        sink.PutBytes(reinterpret_cast<const byte*>(text.data()), static_cast<word16>(text.size()));
    }
    // Names only, not contents: comparing two snapshots shows whether a flush created or removed
    // an entry.
    std::set<std::string> Entries() {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir.path())) names.insert(entry.path().filename().string());
        return names;
    }
    ScratchDir dir;
    // Built from dir, so it must stay declared after it: members are initialized in order of
    // declaration.
    const std::string file = (dir / "piece.001").string();
};

TEST_F(TransientFileSinkTest, FileIsTouchedOnlyWhenTheBufferFills) {
    TransientFileSink sink(file.c_str(), 0);
    for (int i = 0; i < 255; ++i) sink.PutByte('a');
    EXPECT_FALSE(fs::exists(file));
    sink.PutByte('b');
    EXPECT_EQ(ReadFile(file), std::string(255, 'a') + "b");
    EXPECT_EQ(sink.Position(), 256);
    EXPECT_EQ(sink.LeftOver(), 0u);
}

// 600 bytes are two buffers of 256 and 88 waiting; only the 512 reach the file.
TEST_F(TransientFileSinkTest, LargeBlockIsWrittenInWholeBuffers) {
    TransientFileSink sink(file.c_str(), 0);
    Put(sink, std::string(600, 'x'));
    EXPECT_EQ(fs::file_size(file), 512u);
    EXPECT_EQ(sink.LeftOver(), 88u);

    // A buffer filled by two puts: 250 + 10 = 260, so six of the z's complete the first buffer and
    // four wait.
    TransientFileSink second((dir / "b").c_str(), 0);
    Put(second, std::string(250, 'y'));
    Put(second, std::string(10, 'z'));
    EXPECT_EQ(ReadFile(dir / "b"), std::string(250, 'y') + std::string(6, 'z'));
    EXPECT_EQ(second.LeftOver(), 4u);
}

TEST_F(TransientFileSinkTest, LineFeedsAreStoredAsCrLfAndCountedInThePosition) {
    TransientFileSink sink(file.c_str(), 0);
    std::string block(256, 'q');
    // Three line feeds add three bytes, 256 + 3 = 259. The first still starts at offset 10, since
    // nothing before it has grown, and the last is the very end of the buffer, where its CR LF
    // must not be split or lost.
    block[10] = block[100] = block[255] = '\n';
    Put(sink, block);
    EXPECT_EQ(sink.Position(), 259);
    const std::string stored = ReadFile(file);
    EXPECT_EQ(stored.size(), 259u);
    EXPECT_EQ(stored.substr(10, 2), "\r\n");
    EXPECT_TRUE(stored.ends_with("\r\n"));
}

// Text of nothing but line feeds takes twice its length in the buffer; Base64 lines and odd
// blocks take less. Every buffer size and kernel stores the same bytes and reports the same
// positions as the default sink.
TEST_F(TransientFileSinkTest, EveryBufferSizeAndKernelStoresTheSameBytes) {
    std::string text(5000, '\n');
    for (int line = 0; line < 300; ++line) text += std::string(72, static_cast<char>('A' + line % 26)) + "\n";
    text += std::string(1000, '\n') + "tail";
    auto store = [&](const fs::path& path, std::size_t bufferSize, KernelChoice kernel) {
        TransientFileSink sink(path.c_str(), 0, bufferSize, kernel);
        std::vector<std::int64_t> positions;
        // Steps run 1, 8, 57, 400, 775 and so on, between 1 and 1013, so puts fall unevenly across
        // buffers and the loop ends. at must advance before step changes, because the slice just
        // put had the old length.
        for (std::size_t at = 0, step = 1; at < text.size(); at += step, step = step * 7 % 1013 + 1) {
            Put(sink, text.substr(at, step));
            positions.push_back(sink.Position());
        }
        sink.EndInput();
        positions.push_back(sink.Position());
        return positions;
    };
    const auto expected = store(dir / "reference", TransientFileSink::BUFFER_SIZE, KernelChoice::Scalar);
    // The expected bytes are worked out without the sink, so the reference itself is checked
    // before the others are measured against it.
    std::string stored;
    for (const char c : text) stored += c == '\n' ? "\r\n" : std::string(1, c);
    ASSERT_EQ(ReadFile(dir / "reference"), stored);
    // From a flush for next to every byte to a buffer larger than the whole stored text of 34204
    // bytes.
    for (const std::size_t size : {std::size_t{1}, std::size_t{256}, std::size_t{4096}, std::size_t{1} << 20}) {
        for (const KernelChoice kernel : {KernelChoice::Scalar, KernelChoice::Fastest}) {
            SCOPED_TRACE("buffer " + std::to_string(size));
            const fs::path path = dir / ("sized" + std::to_string(size));
            const auto positions = store(path, size, kernel);
            EXPECT_EQ(ReadFile(path), stored);
            EXPECT_EQ(positions.back(), expected.back());
            // Positions between puts are compared only at the reference's buffer size; for other
            // sizes just the final position has to agree.
            if (size == TransientFileSink::BUFFER_SIZE) {
                EXPECT_EQ(positions, expected);
            }
        }
    }
}

TEST_F(TransientFileSinkTest, EndInputWithNothingWaitingCreatesAnEmptyFile) {
    TransientFileSink sink(file.c_str(), 0);
    sink.EndInput();
    EXPECT_TRUE(fs::exists(file));
    EXPECT_EQ(fs::file_size(file), 0u);
    EXPECT_EQ(sink.Position(), 0);
}

TEST_F(TransientFileSinkTest, AppendsAfterExistingBytesAndOverwritesInPlace) {
    WriteFile(file, "HEADER--------\n");
    // 15 is the size of the header with its bare line feed, which was written directly and so has
    // no CR.
    TransientFileSink sink(file.c_str(), 15);
    Put(sink, "body\n");
    sink.Finish();
    EXPECT_EQ(ReadFile(file), "HEADER--------\nbody\r\n");
    const std::string patch = "12345678";
    // Replaces the eight dashes at offsets 6 to 13 and leaves the position just after them, at 14,
    // not at the end of the file.
    sink.OverwriteAt(reinterpret_cast<const byte*>(patch.data()), 8, 6);
    EXPECT_EQ(ReadFile(file), "HEADER12345678\nbody\r\n");
    EXPECT_EQ(sink.Position(), 14);
}

TEST_F(TransientFileSinkTest, WaitingBytesAreLostWithoutEndInput) {
    {
        TransientFileSink sink(file.c_str(), 0);
        Put(sink, "never written");
    }
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(TransientFileSinkTest, MissingDirectoryThrowsWriteErr) {
    TransientFileSink sink((dir / "no" / "such").c_str(), 0);
    // Three bytes only wait in the buffer, so the missing directory comes to light at EndInput.
    Put(sink, "abc");
    EXPECT_THROW(sink.EndInput(), WriteErr);
    TransientFileSink badOffset(file.c_str(), -1);  // what a failed header writer reports
    EXPECT_THROW(badOffset.EndInput(), WriteErr);
}

// The sink opens its file by name at every flush. Whatever is put in that name's place between
// two flushes, the next flush is a write error and nothing is written into the newcomer.
TEST_F(TransientFileSinkTest, FileSwappedBetweenFlushesIsAWriteErrorAndIsNotWritten) {
    const std::string victim = (dir / "victim").string();
    const struct {
        const char* title;
        std::function<void()> swap;
    } cases[] = {
        {"link to another file", [&] { fs::remove(file); fs::create_symlink("victim", file); }},
        {"another regular file", [&] { WriteFile(dir / "other", "other"); fs::rename(dir / "other", file); }},
        {"removed", [&] { fs::remove(file); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        WriteFile(victim, "precious");
        // Clears what the previous case left under the name; a link is removed itself, not its
        // target.
        fs::remove(file);
        TransientFileSink sink(file.c_str(), 0);
        // Exactly one buffer, so the first flush happens here and the sink has a file to compare
        // with later.
        Put(sink, std::string(256, 'a'));
        ASSERT_EQ(ReadFile(file), std::string(256, 'a'));
        c.swap();
        // Taken after the swap: in the removed case, a flush that created the file anew would show
        // up as an extra entry.
        const std::set<std::string> before = Entries();
        // symlink_status does not follow links, so the victim is not read here in place of the
        // newcomer.
        const std::string replaced = fs::is_regular_file(fs::symlink_status(file)) ? ReadFile(file) : "";
        Put(sink, std::string(10, 'b'));
        EXPECT_THROW(sink.EndInput(), WriteErr);
        EXPECT_EQ(ReadFile(victim), "precious");
        EXPECT_EQ(Entries(), before);
        if (fs::is_regular_file(fs::symlink_status(file))) {
            EXPECT_EQ(ReadFile(file), replaced);
        }
    }
}

// What the header writer reports binds the sink from its first flush on.
TEST_F(TransientFileSinkTest, RequiredFileIsCheckedAtTheFirstFlush) {
    WriteFile(file, "header\n");
    // The temporary is gone at the end of this statement; only the identity is kept.
    const std::optional<FileIdentity> header = TextModeFile(file.c_str(), TextModeFile::Mode::Existing).Identity();
    ASSERT_TRUE(header);
    WriteFile(dir / "other", "other");
    fs::rename(dir / "other", file);
    TransientFileSink sink(file.c_str(), 7);
    // Has to come before the first flush: the swap is already done, and without this the sink has
    // no earlier file to compare with.
    sink.RequireFile(*header);
    Put(sink, "body");
    EXPECT_THROW(sink.EndInput(), WriteErr);
    EXPECT_EQ(ReadFile(file), "other");
}

// A sink given a descriptor checks its file once and then writes every flush through it: into
// that file at the sink's offsets, whatever has its name meanwhile.
TEST_F(TransientFileSinkTest, HeldDescriptorTakesEveryFlushWhateverHasTheName) {
    WriteFile(file, "HEADER--------\n");
    // The test keeps ownership and closes the descriptor after the sink is gone.
    const int held = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    {
        TransientFileSink sink(held, 15);
        Put(sink, std::string(255, 'a') + "\n");  // the first flush: 255 bytes and CR LF
        // An open descriptor follows the file through a rename, so from here on the sink's file is
        // "moved" and the old name belongs to a newcomer.
        fs::rename(file, dir / "moved");
        WriteFile(file, "newcomer");
        // 256 of these bytes are flushed at once and 44 at EndInput, so both kinds of flush are
        // tried after the swap.
        Put(sink, std::string(300, 'b'));
        sink.EndInput();
        const std::string patch = "12345678";
        sink.OverwriteAt(reinterpret_cast<const byte*>(patch.data()), 8, 6);
        EXPECT_EQ(sink.Position(), 14);
    }
    ::close(held);
    EXPECT_EQ(ReadFile(dir / "moved"), "HEADER12345678\n" + std::string(255, 'a') + "\r\n" + std::string(300, 'b'));
    EXPECT_EQ(ReadFile(file), "newcomer");
}

// A descriptor that cannot be written fails the first flush and every later one: the file kept
// from the first does not hide its failure.
TEST_F(TransientFileSinkTest, HeldDescriptorThatCannotBeWrittenFailsEveryFlush) {
    WriteFile(file, "");
    // Opened for reading only, so writes fail whatever the file's permissions or the user's
    // rights.
    const int readOnly = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(readOnly, 0);
    {
        TransientFileSink sink(readOnly, 0);
        EXPECT_THROW(Put(sink, std::string(256, 'a')), WriteErr);
        EXPECT_THROW(Put(sink, std::string(256, 'b')), WriteErr);
        EXPECT_THROW(sink.EndInput(), WriteErr);
    }
    ::close(readOnly);
    EXPECT_EQ(ReadFile(file), "");
}

TEST_F(TransientFileSinkTest, WritesAtOffsetsBeyondFourGibibytes) {
    // 5 GiB + 3. Cut to 32 bits it would be 1 GiB + 3, and the write would land inside the file
    // without growing it, which the size check below would show.
    const std::int64_t offset = (std::int64_t{5} << 30) + 3;
    {
        // resize_file needs an existing file, so an empty one is created and closed first.
        std::ofstream create(file, std::ios::binary);
    }
    fs::resize_file(file, static_cast<std::uintmax_t>(offset));  // sparse
    TransientFileSink sink(file.c_str(), offset);
    Put(sink, "tail\n");
    sink.EndInput();
    EXPECT_EQ(sink.Position(), offset + 6);
    EXPECT_EQ(fs::file_size(file), static_cast<std::uintmax_t>(offset + 6));
    std::ifstream in(file, std::ios::binary);
    in.seekg(offset);
    std::string back(6, '\0');
    in.read(back.data(), 6);
    EXPECT_EQ(back, "tail\r\n");
}

TEST_F(TransientFileSinkTest, LargerBufferStoresTheSameBytes) {
    std::string text;
    // Every seventh character is a line feed, 429 in all, so 3000 bytes are stored as 3429. The
    // larger buffer holds all of it until EndInput, while the smaller flushes along the way.
    for (int i = 0; i < 3000; ++i) text += static_cast<char>(i % 7 == 0 ? '\n' : 'a' + i % 26);
    const std::string other = (dir / "other").string();
    for (const auto& [name, size] : {std::pair{file, std::size_t{256}}, std::pair{other, std::size_t{100000}}}) {
        TransientFileSink sink(name.c_str(), 0, size);
        for (std::size_t at = 0; at < text.size(); at += 333) Put(sink, text.substr(at, 333));
        sink.EndInput();
    }
    EXPECT_EQ(ReadFile(file), ReadFile(other));
}

}  // namespace
}  // namespace parcelon::test
