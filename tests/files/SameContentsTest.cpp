// SPDX-License-Identifier: MIT
// SameContents: files compared across block boundaries, by size first, and without moving offsets.
#include "parcelon/files/SameContents.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "parcelon/files/UniqueFd.h"
#include "support/ProgramRun.h"

namespace parcelon {
namespace {

using test::ScratchDir;

// Compares pairs of open descriptors with SameContents, giving each pair in both orders and
// checking the offset afterwards. This helper writes a file and opens it read-only, and the
// UniqueFd it returns closes the descriptor. A failed open is not reported here, so callers check
// Valid.
UniqueFd Opened(const ScratchDir& dir, const std::string& name, const std::string& content) {
    return UniqueFd(::open(dir.Write(name, content).c_str(), O_RDONLY | O_CLOEXEC));
}

std::string Bytes(std::size_t length) {
    std::string bytes(length, '\0');
    // The quotient shifts the pattern every 251 bytes, so different blocks do not hold the same
    // bytes.
    for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>(i * 31 + i / 251);
    return bytes;
}

TEST(SameContents, ComparesEveryByteAndTheSizes) {
    // That is 3 * 65536 + 17 = 196625 bytes, so the last block is a short one of 17.
    const std::string large = Bytes((std::size_t{1} << 16) * 3 + 17);  // past several blocks
    std::string lastByte = large, firstOfSecondBlock = large;
    lastByte.back() = static_cast<char>(lastByte.back() ^ 1);
    // Index 65536 is the first byte after a full 64 KiB block, where an error of one at the
    // boundary would show.
    firstOfSecondBlock[std::size_t{1} << 16] ^= 0x40;
    const struct {
        const char* what;
        std::string a, b;
        Comparison expected;
    } cases[] = {
        {"both empty", "", "", Comparison::Same},
        {"the same small file", "123456789", "123456789", Comparison::Same},
        {"the same large file", large, large, Comparison::Same},
        {"one byte differs", "123456789", "123456780", Comparison::Different},
        {"the last byte of a large file differs", large, lastByte, Comparison::Different},
        {"the first byte of the second block differs", large, firstOfSecondBlock, Comparison::Different},
        {"a prefix", large, large.substr(0, large.size() - 1), Comparison::Different},
        {"empty and not", "", "x", Comparison::Different},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a new folder, so the names a and b can be used again. It is declared
        // before the descriptors and so removed after they close.
        ScratchDir dir;
        const UniqueFd a = Opened(dir, "a", c.a), b = Opened(dir, "b", c.b);
        ASSERT_TRUE(a.Valid() && b.Valid());
        EXPECT_EQ(SameContents(a.Get(), b.Get()), c.expected);
        EXPECT_EQ(SameContents(b.Get(), a.Get()), c.expected);
        // Seeking by 0 from the current place only reports the offset, which must still be at the
        // start.
        EXPECT_EQ(::lseek(a.Get(), 0, SEEK_CUR), 0);
    }
}

TEST(SameContents, AFolderIsNoFileOfTheSameContents) {
    ScratchDir dir;
    const UniqueFd file = Opened(dir, "a", "");
    const UniqueFd folder(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Reading a folder's descriptor fails, yet the answer is Different and not an error.
    EXPECT_EQ(SameContents(file.Get(), folder.Get()), Comparison::Different);
}

}  // namespace
}  // namespace parcelon
