// SPDX-License-Identifier: MIT
// PieceSplitter: the pieces of bytes fed in slices of any shape are SplitToPieces' byte for byte,
// and what no piece set holds or no splitter can take is refused.
#include "parcelon/piece/PieceSplitter.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace parcelon {
namespace {

// Fills n bytes with a repeatable pattern, keeping the low byte of each sum. The factor 131 is
// odd, so i * 131 alone would repeat every 256 bytes; i / 977 shifts the pattern by one at each
// multiple of 977, so bytes put in the wrong place are more likely to show. s[2] is 262 - 256 = 6.
std::string Content(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 131 + i / 977);
    return s;
}

// Gives a view and copies nothing, so the string behind it must outlive the span.
std::span<const byte> Bytes(std::string_view s) { return {reinterpret_cast<const byte*>(s.data()), s.size()}; }

// The pieces as a caller of the splitter puts them together: each header before its body, the
// bodies gathered from the chunks handed out, which come in each piece's order.
std::vector<std::string> Assembled(PieceSplitter& splitter, std::string_view content, const std::vector<std::size_t>& slices) {
    // Pieces are numbered from 1 and this vector from 0, hence the number - 1 below. at() throws
    // if a chunk comes with a number outside 1 to Total().
    std::vector<std::string> bodies(static_cast<std::size_t>(splitter.Total()));
    const auto out = [&](int number, std::string_view text) {
        EXPECT_FALSE(text.empty());
        bodies.at(static_cast<std::size_t>(number - 1)).append(text);
    };
    std::size_t at = 0;
    for (std::size_t k = 0; at < content.size(); ++k) {
        // Slices are used in turn and the last is cut to what is left: 50000 bytes in slices of
        // 333, 0 and 1 take 149 rounds (49766 bytes), then a slice of 234. A slice of 0 makes an
        // empty Feed. A list of zeros alone ends only when the content is empty.
        const std::size_t step = std::min(slices[k % slices.size()], content.size() - at);
        // content is a string_view, so substr makes no temporary string and the span points into
        // the caller's bytes.
        splitter.Feed(Bytes(content.substr(at, step)), out);
        at += step;
    }
    // Finish can still hand out chunks, so it gets the same callback. It must come before Header,
    // which throws until the splitter is finished.
    splitter.Finish(out);
    for (int k = 1; k <= splitter.Total(); ++k) bodies[static_cast<std::size_t>(k - 1)].insert(0, splitter.Header(k));
    return bodies;
}

TEST(PieceSplitter, MakesSplitToPiecesPiecesFromSlicesOfAnyShape) {
    const struct {
        std::size_t size;
        int needed;
        int total;
        std::vector<std::size_t> slices;  // fed in turn, again from the first when they run out
    } cases[] = {
        {0, 1, 2, {1}},
        {0, 3, 5, {0}},
        {1, 1, 1, {1}},
        {53, 2, 3, {53}},
        {1000, 3, 5, {1}},
        {100003, 3, 7, {100003}},
        {100003, 3, 7, {7, 65536, 1, 0, 4095}},
        {200000, 17, 40, {65535, 65536, 65537}},
        {300001, 1, 4, {131071, 3}},
        {50000, 999, 999, {333, 0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.size << " bytes, " << c.needed << " of " << c.total << ", first slice "
                                          << c.slices.front());
        const std::string content = Content(c.size);
        PieceSplitter splitter("some/folder/data.bin", c.needed, c.total, c.size);
        EXPECT_EQ(splitter.FileName(), "data.bin");
        // Compares whole vectors, so the number of pieces, their order, headers and bodies must
        // all agree.
        EXPECT_EQ(Assembled(splitter, content, c.slices), SplitToPieces(Bytes(content), "some/folder/data.bin", c.needed, c.total));
    }
}

TEST(PieceSplitter, CountsAsTheProgramDoesForPieceSizeAndRedundancy) {
    const struct {
        std::size_t size;
        std::int32_t lines;
        std::int16_t percent;
    } cases[] = {{0, 10000, 50}, {100001, 10, 30}, {5000, 500, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const std::string content = Content(c.size);
        // Here the constructor works out the piece counts from the settings and the length, before
        // a byte is fed.
        PieceSplitter splitter("data.bin", PieceSize{c.lines}, Redundancy{c.percent}, c.size);
        EXPECT_EQ(Assembled(splitter, content, {4096}),
                  SplitToPieces(Bytes(content), "data.bin", PieceSize{c.lines}, Redundancy{c.percent}));
    }
}

TEST(PieceSplitter, RefusesArgumentsNamingThem) {
    const struct {
        // Construction is put off until the call inside the try block, so that its exception can
        // be caught there. The lengths are only declared; no content of 100000000 bytes is made.
        std::function<void()> make;
        std::string named;
    } cases[] = {
        {[] { PieceSplitter("", 1, 2, 0); }, "name"},
        {[] { PieceSplitter("a\nb", 1, 2, 0); }, "name"},
        {[] { PieceSplitter("a", 0, 2, 0); }, "needed"},
        {[] { PieceSplitter("a", 3, 2, 0); }, "needed"},
        {[] { PieceSplitter("a", 1, 1000, 0); }, "total"},
        {[] { PieceSplitter("a", PieceSize{10}, Redundancy{100}, 100000000); }, "redundancy"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.named);
        try {
            c.make();
            ADD_FAILURE() << "no exception";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
        }
    }
}

TEST(PieceSplitter, RefusesBytesBeyondTheLengthAnEarlyFinishAndAnEarlyHeader) {
    const auto ignore = [](int, std::string_view) {};
    const std::string content = Content(10);
    PieceSplitter splitter("a", 2, 3, 9);
    // Ten bytes are offered where nine were declared. The refused call must take none of them, or
    // the 5 + 4 bytes fed below would run past the length.
    EXPECT_THROW(splitter.Feed(Bytes(content), ignore), std::invalid_argument);
    splitter.Feed(Bytes(content).first(5), ignore);
    // std::invalid_argument derives from std::logic_error, so this check would accept either.
    // Piece 1 exists, so the refusal is about the time of the call, not the number.
    EXPECT_THROW(splitter.Header(1), std::logic_error);
    EXPECT_THROW(splitter.Finish(ignore), std::logic_error);
    splitter.Feed(Bytes(content).subspan(5, 4), ignore);
    splitter.Finish(ignore);
    EXPECT_THROW(splitter.Header(0), std::invalid_argument);
    EXPECT_THROW(splitter.Header(4), std::invalid_argument);
    // Once finished, the splitter refuses even an empty slice.
    EXPECT_THROW(splitter.Feed({}, ignore), std::logic_error);
    EXPECT_THROW(splitter.Finish(ignore), std::logic_error);
}

}  // namespace
}  // namespace parcelon
