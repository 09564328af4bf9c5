// SPDX-License-Identifier: MIT
// SliceReader: the same slices, progress counts and FILECRC whether it reads ahead on its own
// thread or not, and its read errors reach the calling thread.
#include "app/SliceReader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "parcelon/files/FileErrors.h"
#include "support/ProgramRun.h"
#include "parcelon/share/Workers.h"

namespace parcelon::test {
namespace {

// Keeps the length of every block and all the bytes it is given.
class BlockSink : public SliceFilter {
public:
    void PutByte(byte b) override { PutBytes(&b, 1); }
    // Both narrower calls end in PutSpan, so each write from the reader adds exactly one entry to
    // blocks, whichever way it arrives.
    void PutBytes(const byte* data, word16 length) override { PutSpan({data, length}); }
    // The length is kept apart from the bytes because slices that were merged or split would still
    // join up to the same content.
    void PutSpan(std::span<const byte> data) override {
        blocks.push_back(data.size());
        bytes.append(reinterpret_cast<const char*>(data.data()), data.size());
    }
    std::vector<std::size_t> blocks;
    std::string bytes;
};

std::array<byte, 4> Digest(CRC32& crc) {
    std::array<byte, 4> digest{};
    crc.EmitDigest(digest.data());
    return digest;
}

TEST(SliceReader, ReadingAheadPassesTheSameSlicesCountsAndChecksum) {
    std::mt19937 rng(3);
    // Slices within one PutBytes and beyond it.
    for (const std::size_t slice : {std::size_t{1000}, std::size_t{70001}}) {
        // Covers an empty file, a single byte, both sides of a slice border, and five full slices
        // with a rest of 7 bytes.
        for (const std::size_t size : {std::size_t{0}, std::size_t{1}, slice - 1, slice, slice + 1, 5 * slice + 7}) {
            ScratchDir dir;
            std::string content(size, '\0');
            for (char& c : content) c = static_cast<char>(rng());
            const std::string file = dir.Write("in.bin", content);
            CRC32 whole;
            // The length goes in as a word16, so at most 65535 bytes fit one call: 350012 bytes
            // take five full runs and one of 22337.
            for (std::size_t at = 0; at < size; at += 65535)
                whole.HashBytes(reinterpret_cast<const byte*>(content.data()) + at, static_cast<word16>(std::min<std::size_t>(65535, size - at)));
            const std::array<byte, 4> expected = Digest(whole);
            for (const bool ahead : {false, true}) {
                SCOPED_TRACE(std::to_string(size) + " bytes in slices of " + std::to_string(slice) + (ahead ? ", read ahead" : ""));
                // Declared before the reader, so the pool is destroyed after it and outlives any
                // use the reader makes of it.
                WorkerPool pool(2);
                CRC32 crc;
                auto* sink = new BlockSink;
                SliceReader reader(-1, file.c_str(), slice, crc, ahead ? &pool : nullptr, sink);
                EXPECT_EQ(reader.ReadsAhead(), ahead);
                std::vector<std::size_t> counts;
                // A zero count ends the loop and is not recorded, so an empty file must leave
                // counts empty.
                for (word16 got; (got = reader.Produce(300)) != 0;) counts.push_back(got);
                // The sink and the checksum are looked at only after Finish, and while the reader
                // that was given the sink still exists.
                reader.Finish();
                EXPECT_EQ(sink->bytes, content);
                // For 5007 bytes in slices of 1000 this expects five blocks of 1000 and one of 7;
                // for 999 bytes, a single block of 999.
                std::vector<std::size_t> slices(size / slice, slice);
                if (size % slice != 0) slices.push_back(size % slice);
                EXPECT_EQ(sink->blocks, slices);
                // Progress follows the 300 asked for, not the slice borders: 5007 bytes give
                // sixteen steps of 300 and one of 207.
                std::vector<std::size_t> steps(size / 300, 300);
                if (size % 300 != 0) steps.push_back(size % 300);
                EXPECT_EQ(counts, steps);
                EXPECT_EQ(Digest(crc), expected);
            }
        }
    }
}

TEST(SliceReader, AFailedReadThrowsOnTheCallingThreadAndAMissingFileAtOnce) {
    ScratchDir dir;
    std::filesystem::create_directory(dir / "folder");
    // A directory can be opened read-only, but reading from it fails, which gives a valid
    // descriptor with a certain read error.
    const int folder = ::open(dir.File("folder").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    WorkerPool pool(2);
    for (const bool ahead : {false, true}) {
        CRC32 crc;
        // Built outside EXPECT_THROW, so the error has to come from Produce and not from the
        // constructor.
        SliceReader reader(folder, nullptr, 1000, crc, ahead ? &pool : nullptr, new BlockSink);
        EXPECT_THROW(reader.Produce(300), ReadErr) << ahead;
    }
    ::close(folder);
    CRC32 crc;
    // Here the constructor itself must throw, with a pool given and before any Produce.
    EXPECT_THROW(SliceReader(-1, dir.File("missing").c_str(), 1000, crc, &pool, new BlockSink), OpenErr);
}

}  // namespace
}  // namespace parcelon::test
