// SPDX-License-Identifier: MIT
// Piece bodies many reader buffers long, read by CheckPiece and by PieceBodySource with either
// kernel, as text or decoded: mixed line ends pass, and damage deep in the body is found by all of
// them alike.
#include "parcelon/piece/PieceBodySource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "parcelon/piece/PieceCheck.h"
#include "parcelon/piece/PieceDataCheck.h"
#include "app/PieceEditing.h"
#include "parcelon/codec/Base64Decoder.h"
#include "parcelon/stream/ByteQueue.h"
#include "support/ProgramRun.h"

namespace parcelon::test {
namespace {

// The text of the piece with each line given its own line end by lineEnd(index).
std::string WithLineEnds(const PieceLines& p, const std::function<std::string(std::size_t)>& lineEnd) {
    // The lines hold no line ends of their own, so the index alone decides what follows each, and
    // the end line gets one too.
    std::string text;
    for (std::size_t i = 0; i < p.lines.size(); ++i) text += p.lines[i] + lineEnd(i);
    return text;
}

// A case builds its text from its own copy of the good piece, taken by value, so an edit never
// reaches the next case.
struct BodyCase {
    const char* name;
    std::function<std::string(PieceLines)> make;
    std::string reason;  // CheckPiece's; empty for a good piece
};

std::vector<BodyCase> Cases() {
    const std::string notBase64 = "damaged (a data line is not valid Base64)";
    // Captures the index and the edit by value, because the returned maker runs after this call
    // has ended. The indexes used go up to 1800, below the 2000 lines that SetUp asserts.
    const auto edited = [](std::size_t index, const std::function<void(std::string&)>& edit) {
        return [index, edit](PieceLines p) {
            edit(p.lines.at(index));
            return p.Text();
        };
    };
    const auto shortThenFull = [](const std::function<void(std::string&)>& edit) {
        return [edit](PieceLines p) {
            edit(p.lines.at(1000));
            p.lines.erase(p.lines.end() - 2);
            return p.Text();
        };
    };
    // A line of 68 characters, or of 72 ending in "==", is well-formed Base64 by itself. Those two
    // cases are refused for standing before full lines, which a check of characters alone would
    // miss.
    return {
        {"AsWritten", [](PieceLines p) { return p.Text(); }, ""},
        {"LineFeedsOnly", [](PieceLines p) { return WithLineEnds(p, [](std::size_t) { return "\n"; }); }, ""},
        {"MixedLineEnds", [](PieceLines p) { return WithLineEnds(p, [](std::size_t i) { return i % 3 ? "\r\n" : "\n"; }); }, ""},
        {"BadCharacterDeepInside", edited(1500, [](std::string& l) { l[40] = '.'; }), notBase64},
        {"HighByteInTheLastEightCharacters", edited(1800, [](std::string& l) { l[70] = '\xC3'; }), notBase64},
        // Without the short last line, so that only full lines follow the faulty one.
        {"ShortLineDeepInside", shortThenFull([](std::string& l) { l.resize(68); }), notBase64},
        {"PaddedLineDeepInside", shortThenFull([](std::string& l) { l.replace(68, 4, "AA=="); }), notBase64},
        {"LongLineDeepInside", edited(900, [](std::string& l) { l += "AAAA"; }), notBase64},
        {"SecondCarriageReturn", edited(700, [](std::string& l) { l += '\r'; }), notBase64},
        {"LineFeedInsideALine", edited(800, [](std::string& l) { l[36] = '\n'; }), notBase64},
        {"OtherCharactersOfAValidLine", edited(1200, [](std::string& l) { l[5] = l[5] == 'A' ? 'B' : 'A'; }),
         "damaged (checksum mismatch)"},
        {"CutAfterAFullLine", [](PieceLines p) { p.lines.resize(600); return p.Text(); }, "truncated (no end line)"},
        {"CutInsideAFullLine", [](PieceLines p) { p.lines.resize(600); return p.Text().substr(0, p.Text().size() - 30); },
         "truncated (no end line)"},
    };
}

std::string TakeAll(BufferedTransformation& from) {
    std::string taken(from.PendingCount(), '\0');
    for (std::size_t at = 0; at < taken.size();) {
        // The count is a word16, so a longer output is taken in turns: 100000 pending bytes come
        // as 65535 and then 34465.
        const auto room = static_cast<word16>(std::min<std::size_t>(taken.size() - at, 65535));
        at += from.TakeBytes(reinterpret_cast<byte*>(taken.data() + at), room);
    }
    return taken;
}

// The expected data comes from the plain decoder, independent of the source under test. Finish
// comes before the reading, so that nothing the decoder still holds is missed.
std::string Decoded(const std::string& text) {
    Base64Decoder decoder(new ByteQueue(4096));
    // Steps of 60000 fit the word16 length; the last step is whatever remains.
    for (std::size_t at = 0; at < text.size(); at += 60000)
        decoder.PutBytes(reinterpret_cast<const byte*>(text.data() + at), static_cast<word16>(std::min<std::size_t>(60000, text.size() - at)));
    decoder.Finish();
    return TakeAll(decoder);
}

class PieceBody : public ::testing::Test {
protected:
    void SetUp() override {
        // With a fixed seed the generator gives the same sequence in each run, so a failure can be
        // repeated.
        std::mt19937 rng(11);
        std::string original(120000, '\0');
        for (char& c : original) c = static_cast<char>(rng());
        WriteFile(dir / "big.bin", original);
        ASSERT_EQ(RunProgram(PARCELON_EXE, {"-s", "3000", "big.bin"}, dir.path()).status, 0);
        good = PieceLines::Parse(ReadFile(dir / "big.001"));
        // Keeps each edited line inside the body. If the piece became shorter, the deep cases
        // would hit the end line or throw from at().
        ASSERT_GT(good.lines.size(), 2000u);
        // The blank after the 1 keeps a value such as 10 from matching.
        ASSERT_NE(good.lines.at(2).find("NEEDED: 1 "), std::string::npos);
    }
    // The body as PieceBodySource passes it on: every data line and a line feed.
    std::string BodyText() const {
        std::string text;
        // Skips the start line, the three header lines and the end line. Writing i + 1 < size
        // avoids the unsigned wrap that size() - 1 would have on an empty list.
        for (std::size_t i = 4; i + 1 < good.lines.size(); ++i) text += good.lines[i] + "\n";
        return text;
    }
    ScratchDir dir;
    PieceLines good;
};

TEST_F(PieceBody, CheckAndStreamingAgreeWithBothKernels) {
    for (const BodyCase& c : Cases()) {
        const std::string path = dir.Write("big.002", c.make(good));
        const PieceCheck full = CheckPiece(path);
        EXPECT_EQ(full.reason, c.reason) << c.name;
        EXPECT_EQ(full.status == PieceStatus::Good, c.reason.empty()) << c.name;
        // A checksum mismatch leaves each line valid, so the source is expected to stream that
        // body to its end without throwing; only CheckPiece reports it.
        const bool rejectedByLines = c.reason == "damaged (a data line is not valid Base64)" || c.reason.starts_with("truncated");
        for (const KernelChoice kernel : {KernelChoice::Scalar, KernelChoice::Fastest}) {
            for (const PieceBodySource::Output output : {PieceBodySource::Output::Text, PieceBodySource::Output::Data}) {
                const bool decoded = output == PieceBodySource::Output::Data;
                SCOPED_TRACE(std::string(c.name) + (decoded ? " decoded" : " text"));
                // Read afresh for each run, because the source is given its address and the line
                // count is read back from it afterwards.
                PieceCheck streamed = CheckPieceHeader(path);
                ASSERT_TRUE(streamed.headerRead);
                // The source owns this queue once constructed, so the pointer may be used only
                // while the source is in scope.
                auto* produced = new ByteQueue(4096);
                PieceBodySource source(streamed.text, produced, &streamed, kernel, output);
                bool rejected = false;
                try {
                    source.ProduceAll();
                } catch (const PieceRejected&) {
                    rejected = true;
                }
                EXPECT_EQ(rejected, rejectedByLines);
                if (c.reason.empty()) {
                    EXPECT_EQ(streamed.bodyLines, full.bodyLines);
                    // Whatever line ends the case used, the text comes out with single line feeds,
                    // so one expected body serves all good cases. Output before a rejection is not
                    // compared.
                    EXPECT_EQ(TakeAll(*produced), decoded ? Decoded(BodyText()) : BodyText());
                }
            }
        }
    }
}

}  // namespace
}  // namespace parcelon::test
