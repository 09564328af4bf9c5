// SPDX-License-Identifier: MIT
// The AVX2 line-end kernel against its scalar twin, and where both stop when the output is full.
#include "app/LineEndKernels.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace parcelon {
namespace {

struct Stored {
    LineEndsStored counts;
    std::vector<byte> bytes;
};

Stored Store(const std::vector<byte>& in, std::size_t room, KernelChoice kernel) {
    std::vector<byte> out(room + 1, 0xEE);
    const LineEndsStored counts = StoreLineEnds(in.data(), in.size(), out.data(), room, kernel);
    EXPECT_EQ(out[room], 0xEE) << "stored past the room";
    out.resize(counts.stored);
    return {counts, out};
}

std::vector<byte> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

TEST(LineEndKernels, LineFeedsBecomeCrLfAndTheOutputStopsBeforeWhatDoesNotFit) {
    struct Case {
        std::string in;
        std::size_t room;
        std::size_t consumed;
        std::string stored;
    };
    const std::string line(72, 'A');
    const Case cases[] = {
        {"a\nb\n\n", 16, 5, "a\r\nb\r\n\r\n"},
        {"", 4, 0, ""},
        {"ab\n", 3, 2, "ab"},          // the CR LF needs two bytes of room
        {"ab\nc", 4, 3, "ab\r\n"},
        {line + "\n" + line, 74, 73, line + "\r\n"},
        {line + "\n" + line, 80, 79, line + "\r\n" + std::string(6, 'A')},
        {line + "\n", 73, 72, line},
        {std::string(63, 'a') + "\n", 64, 63, std::string(63, 'a')},  // a whole step, not a byte more
        {std::string(63, 'a') + "\n", 65, 64, std::string(63, 'a') + "\r\n"},
    };
    for (const Case& c : cases)
        for (const KernelChoice kernel : {KernelChoice::Scalar, KernelChoice::Avx2}) {
            const Stored s = Store(Bytes(c.in), c.room, kernel);
            EXPECT_EQ(s.counts.consumed, c.consumed) << c.in.size() << " room " << c.room;
            EXPECT_EQ(std::string(s.bytes.begin(), s.bytes.end()), c.stored) << c.in.size() << " room " << c.room;
        }
}

TEST(LineEndKernels, BothKernelsStoreTheSameBytesAndStopAtTheSameByte) {
    if (!Avx2Supported()) GTEST_SKIP() << "no AVX2";
    std::mt19937 rng(11);
    for (const unsigned density : {0u, 2u, 40u, 73u, 256u}) {  // about one line feed in `density` bytes
        for (const std::size_t length : {1u, 63u, 64u, 65u, 128u, 200u, 1000u}) {
            std::vector<byte> in(length);
            for (byte& b : in) b = density != 0 && rng() % density == 0 ? byte{0x0A} : static_cast<byte>(rng() | 1);
            for (std::size_t room = 2; room < 2 * length + 40; room += room < 80 ? 1 : 37) {
                const Stored scalar = Store(in, room, KernelChoice::Scalar);
                const Stored fast = Store(in, room, KernelChoice::Avx2);
                ASSERT_EQ(fast.counts.consumed, scalar.counts.consumed) << density << " " << length << " " << room;
                ASSERT_EQ(fast.bytes, scalar.bytes) << density << " " << length << " " << room;
            }
        }
    }
}

TEST(LineEndKernels, BothKernelsAgreeOnTextLinesWithStrayLineFeeds) {
    if (!Avx2Supported()) GTEST_SKIP() << "no AVX2";
    // Full 72-character lines, the shape the fast path takes whole, some with a line feed inside or
    // a character more or less, cut at every room near a line's end.
    std::mt19937 rng(13);
    std::vector<byte> in;
    for (int line = 0; line < 60; ++line) {
        std::vector<byte> text(72 + (line % 7 == 3 ? 1 : 0) - (line % 11 == 5 ? 1 : 0), static_cast<byte>('A' + line % 26));
        if (line % 5 == 2) text[rng() % text.size()] = 0x0A;
        in.insert(in.end(), text.begin(), text.end());
        in.push_back(0x0A);
    }
    for (std::size_t room = 2; room < 2 * in.size() + 40; room += room < 400 ? 1 : 53) {
        const Stored scalar = Store(in, room, KernelChoice::Scalar);
        const Stored fast = Store(in, room, KernelChoice::Avx2);
        ASSERT_EQ(fast.counts.consumed, scalar.counts.consumed) << room;
        ASSERT_EQ(fast.bytes, scalar.bytes) << room;
    }
}

}  // namespace
}  // namespace parcelon
