// SPDX-License-Identifier: MIT
// PieceLayout against pieces as parcelon writes them: every offset of the 9-byte example, the last
// line at each width, and the data length read back from a size; and the stream header's rule.
#include "parcelon/piece/PieceLayout.h"

#include <gtest/gtest.h>

#include <string>

#include "parcelon/piece/PieceWriter.h"

namespace parcelon {
namespace {

const PieceHeaderFields kNotes1{"notes.txt", 1, 1, 2};

TEST(PieceLayout, PlacesEveryPartOfTheNineByteExample) {
    const PieceLayout layout(kNotes1, 16);  // the stream header and 6 words of "123456789"
    EXPECT_EQ(layout.ChecksumsOffset(), 128u);  // FILECRC's value; PIECECRC's starts 19 bytes later, at 147
    EXPECT_EQ(layout.DataStart(), 157u);
    EXPECT_EQ(layout.DataLines(), 1u);
    EXPECT_EQ(layout.LastLineLength(), 24u);
    EXPECT_EQ(layout.LineOffset(0), 157u);
    EXPECT_EQ(layout.EndLineOffset(), 183u);
    EXPECT_EQ(layout.Size(), 210u);
    // A size tells the characters, not the padding of the last group: 24 characters hold 16 to 18 bytes.
    EXPECT_EQ(PieceLayout::DataLengthOfSize(kNotes1, 210), 18u);
    EXPECT_EQ(PieceLayout::DataLengthOfSize(kNotes1, 209), 15u);
}

// Pieces of every last-line width, some with numbers of more digits: each part is where the layout
// says, found by the text around it.
TEST(PieceLayout, FindsEveryPartOfThePiecesWritten) {
    for (const std::size_t length : {0u, 1u, 50u, 99u, 100u, 101u, 102u, 103u, 104u, 105u, 1000u, 20000u}) {
        const std::string data(length, 'x');
        const PieceSetOptions options{"a name with blanks.dat", 3, 12};
        const std::vector<std::string> texts = PieceTexts({reinterpret_cast<const byte*>(data.data()), length}, options);
        for (int k = 1; k <= options.total; k += 9) {
            const std::string& text = texts[static_cast<std::size_t>(k - 1)];
            const PieceHeaderFields fields{options.baseName, k, options.needed, options.total};
            const std::uint64_t dataLength = PieceLayout::DataLengthOfSize(fields, text.size());
            const PieceLayout layout(fields, dataLength);
            ASSERT_EQ(layout.Size(), text.size()) << length << " bytes, piece " << k;
            EXPECT_EQ(text.substr(layout.ChecksumsOffset() - FILECRC_LABEL.size(), FILECRC_LABEL.size()), FILECRC_LABEL);
            EXPECT_EQ(text.substr(layout.DataStart() - 2, 2), "\r\n");
            const std::uint64_t last = layout.LineOffset(layout.DataLines() - 1);
            EXPECT_EQ(text.substr(last - 2, 2), "\r\n");
            EXPECT_EQ(text.find("\r\n", last), last + layout.LastLineLength());
            EXPECT_EQ(text.substr(layout.EndLineOffset()), std::string(PIECE_END_LINE) + "\r\n");
        }
    }
}

TEST(PieceLayout, ADataLengthOfWholeLinesEndsInAFullLine) {
    const PieceLayout layout(kNotes1, 2 * FULL_LINE_DATA);
    EXPECT_EQ(layout.DataLines(), 2u);
    EXPECT_EQ(layout.LastLineLength(), BASE64_LINE_LENGTH);
    EXPECT_EQ(layout.EndLineOffset(), layout.DataStart() + 2 * FULL_LINE_WITH_CRLF);
}

TEST(StreamHeader, ReadsTheTwoWordsHighByteFirstAndFitsItsHeader) {
    const byte data[STREAM_HEADER_SIZE] = {0x01, 0x02, 0x00, 0x07};
    const StreamHeader own = StreamHeader::Read(data);
    EXPECT_EQ(own.needed, 258);
    EXPECT_EQ(own.position, 7);
    PieceHeader header;
    header.needed = 258;
    header.pieceNo = 7;
    EXPECT_TRUE(own.Fits(header));
    header.pieceNo = 8;
    EXPECT_FALSE(own.Fits(header));
    const struct {
        std::uint64_t length;
        bool piece;
    } lengths[] = {{0, false}, {4, false}, {5, false}, {6, true}, {7, false}, {8, true}, {1u << 20, true}};
    for (const auto& c : lengths) EXPECT_EQ(IsPieceStreamLength(c.length), c.piece) << c.length;
}

}  // namespace
}  // namespace parcelon
