// SPDX-License-Identifier: MIT
// The fast Base64 and CRC-32 kernels against their scalar twins on random data, and the encoder's
// block output against its character-by-character output.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string_view>
#include <vector>

#include "parcelon/codec/Base64Decoder.h"
#include "parcelon/codec/Base64Encoder.h"
#include "parcelon/codec/Base64Kernels.h"
#include "parcelon/codec/CRC32.h"
#include "parcelon/stream/ByteQueue.h"

namespace parcelon {
namespace {

// Runs the Base64 and CRC-32 routines twice or more on the same input, once with a plain kernel
// and once with a fast one, and requires equal results. Random bytes come from generators with
// fixed seeds, so a failing trial comes back on the next run. The lower-level tests call the
// kernels on whole groups, lines or registers; the later ones feed Base64Encoder, Base64Decoder
// and CRC32 in random pieces, finish them, and drain or digest the result. Where input is damaged,
// the place where a kernel stops must agree as well as its output.
std::vector<byte> RandomBytes(std::mt19937& rng, std::size_t length) {
    std::vector<byte> bytes(length);
    for (byte& b : bytes) b = static_cast<byte>(rng());
    return bytes;
}

// Drains t block by block until TakeBytes returns 0. The block size has to fit in a word16, and
// the last block may be partly filled, so only n bytes are appended.
std::vector<byte> TakeAll(BufferedTransformation& t) {
    std::vector<byte> out;
    byte block[4096];
    for (word16 n; (n = t.TakeBytes(block, sizeof block)) != 0;) out.insert(out.end(), block, block + n);
    return out;
}

TEST(Base64Kernels, EncodingIsTheSameWithBothKernels) {
    if (!Avx2Supported()) GTEST_SKIP() << "no AVX2";
    std::mt19937 rng(1);
    // Counts from 0 to 59 cover no input at all, inputs shorter than a 32-byte vector, and many
    // that leave a rest after the last full vector.
    for (std::size_t groups = 0; groups < 60; ++groups) {
        // The four bytes after the last group are readable but belong to no group; the output has
        // room for exactly 4 characters per group.
        const auto in = RandomBytes(rng, 3 * groups + 4);
        std::vector<byte> scalar(4 * groups), fast(4 * groups);
        EncodeBase64Groups(in.data(), groups, scalar.data(), KernelChoice::Scalar);
        EncodeBase64Groups(in.data(), groups, fast.data(), KernelChoice::Avx2);
        ASSERT_EQ(fast, scalar) << groups << " groups";
    }
}

TEST(Base64Kernels, LineEncodingIsTheSameWithBothKernels) {
    if (!Avx2Supported()) GTEST_SKIP() << "no AVX2";
    std::mt19937 rng(7);
    for (std::size_t lines = 0; lines < 6; ++lines) {
        // Each line is 54 bytes in and 73 out: 72 characters and the line feed.
        const auto in = RandomBytes(rng, 54 * lines);
        std::vector<byte> scalar(73 * lines), fast(73 * lines);
        EncodeBase64Lines(in.data(), lines, scalar.data(), KernelChoice::Scalar);
        EncodeBase64Lines(in.data(), lines, fast.data(), KernelChoice::Avx2);
        ASSERT_EQ(fast, scalar) << lines << " lines";
    }
}

TEST(Base64Kernels, DecodingIsTheSameWithBothKernelsAndStopsAtTheSameGroup) {
    if (!Avx2Supported()) GTEST_SKIP() << "no AVX2";
    std::mt19937 rng(2);
    const auto bytes = RandomBytes(rng, 3 * 400);
    std::vector<byte> text(4 * 400);
    EncodeBase64Groups(bytes.data(), 400, text.data(), KernelChoice::Scalar);
    for (int trial = 0; trial < 300; ++trial) {
        std::vector<byte> damaged = text;
        // Any byte value at a random place, or none.
        if (trial % 4 != 0) damaged[rng() % damaged.size()] = static_cast<byte>(rng());
        std::vector<byte> scalar(3 * 400), fast(3 * 400);
        // The result is the number of whole groups decoded before the first one that is refused. A
        // random byte may happen to be in the alphabet, so a damaged trial has no fixed count; the
        // two kernels just have to agree.
        const std::size_t s = DecodeBase64Groups(damaged.data(), 400, scalar.data(), KernelChoice::Scalar);
        const std::size_t f = DecodeBase64Groups(damaged.data(), 400, fast.data(), KernelChoice::Avx2);
        ASSERT_EQ(f, s) << "trial " << trial;
        // Only the 3 * s bytes of accepted groups are compared, since a kernel may leave different
        // bytes behind the stopping point.
        ASSERT_TRUE(std::equal(scalar.begin(), scalar.begin() + 3 * s, fast.begin())) << "trial " << trial;
        // Every fourth trial is undamaged and must be decoded to the end. Without it, two kernels
        // that both stopped too early would pass.
        if (trial % 4 == 0) {
            EXPECT_EQ(s, 400u);
        }
    }
}

TEST(Base64Kernels, LineDecodingIsTheSameWithBothKernelsAndStopsAtTheSameLine) {
    if (!Avx2Supported()) GTEST_SKIP() << "no AVX2";
    std::mt19937 rng(8);
    const auto bytes = RandomBytes(rng, 54 * 20);
    std::vector<byte> text(73 * 20);
    EncodeBase64Lines(bytes.data(), 20, text.data(), KernelChoice::Scalar);
    for (int trial = 0; trial < 300; ++trial) {
        std::vector<byte> damaged = text;
        // The place is drawn from all 1460 bytes, so the damage can hit a line feed as well as a
        // character.
        if (trial % 4 != 0) damaged[rng() % damaged.size()] = static_cast<byte>(rng());
        std::vector<byte> scalar(54 * 20), fast(54 * 20);
        // Here the count is in lines: damage anywhere in a line gives up that whole line, and the
        // comparison below covers 54 bytes for each line before it.
        const std::size_t s = DecodeBase64Lines(damaged.data(), 20, scalar.data(), KernelChoice::Scalar);
        const std::size_t f = DecodeBase64Lines(damaged.data(), 20, fast.data(), KernelChoice::Avx2);
        ASSERT_EQ(f, s) << "trial " << trial;
        ASSERT_TRUE(std::equal(scalar.begin(), scalar.begin() + 54 * s, fast.begin())) << "trial " << trial;
        if (trial % 4 == 0) {
            EXPECT_EQ(s, 20u);
            EXPECT_EQ(scalar, bytes);
        }
    }
}

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::vector<byte> RandomAlphabetText(std::mt19937& rng, std::size_t length) {
    std::vector<byte> text(length);
    for (byte& c : text) c = static_cast<byte>(kAlphabet[rng() % 64]);
    return text;
}

TEST(Base64Kernels, AlphabetRunStopsAtEveryByteOutsideTheAlphabetWithBothKernels) {
    std::mt19937 rng(9);
    const std::vector<byte> text = RandomAlphabetText(rng, 100);
    for (int value = 0; value < 256; ++value) {
        const bool inAlphabet = kAlphabet.find(static_cast<char>(value)) != std::string_view::npos;
        // The places lie at the start, on both sides of the 32-byte and 64-byte vector boundaries,
        // and in the rest after them, where a vector loop has to hand over correctly.
        for (const std::size_t at : {0u, 1u, 31u, 32u, 33u, 40u, 63u, 64u, 71u, 95u, 99u}) {
            std::vector<byte> damaged = text;
            damaged[at] = static_cast<byte>(value);
            // A length equal to at ends just before the tested byte, and at + 1 just includes it.
            for (const std::size_t length : {at, at + 1, std::size_t{72}, std::size_t{100}}) {
                if (length > damaged.size()) continue;
                // With '=' at 40, lengths 41, 72 and 100 all give 40, while length 40 also gives
                // 40 because the byte is out of reach. A value in the alphabet lets the run reach
                // the full length.
                const std::size_t want = inAlphabet || at >= length ? length : at;
                EXPECT_EQ(Base64AlphabetRun(damaged.data(), length, KernelChoice::Scalar), want) << value << " at " << at;
                EXPECT_EQ(Base64AlphabetRun(damaged.data(), length, KernelChoice::Avx2), want) << value << " at " << at;
            }
        }
    }
}

// Lines of 72 alphabet characters with LF or CR LF ends, one byte of every value put anywhere in
// one of them, and the text cut anywhere: both kernels take the same lines, up to the damaged one,
// whether they gather them or decode them.
TEST(Base64Kernels, LineGatheringAndDecodingAreTheSameWithBothKernelsAndStopAtTheSameLine) {
    std::mt19937 rng(10);
    std::vector<byte> text;
    std::vector<std::size_t> lineStarts;
    for (int l = 0; l < 6; ++l) {
        lineStarts.push_back(text.size());
        const std::vector<byte> line = RandomAlphabetText(rng, 72);
        text.insert(text.end(), line.begin(), line.end());
        if (l % 2) text.push_back('\r');
        text.push_back('\n');
    }
    const std::size_t endOfLines = text.size();
    text.resize(endOfLines + 80, '\n');  // readable bytes after the lines, never taken
    // Gathering turns both kinds of line end into a single LF, so the expected text is 73 bytes a
    // line whatever the source had.
    std::vector<byte> want;
    for (const std::size_t start : lineStarts) {
        want.insert(want.end(), text.begin() + static_cast<long>(start), text.begin() + static_cast<long>(start) + 72);
        want.push_back('\n');
    }
    for (const KernelChoice kernel : {KernelChoice::Scalar, KernelChoice::Avx2}) {
        std::vector<byte> out(73 * 8);
        std::size_t used = 0;
        // Eight lines are asked for and six are there, so the kernel has to stop at the end of the
        // text and report all of it as used.
        EXPECT_EQ(GatherBase64Lines(text.data(), endOfLines, 8, out.data(), used, kernel), 6u);
        EXPECT_EQ(used, endOfLines);
        out.resize(73 * 6);
        EXPECT_EQ(out, want);
    }
    for (int value = 0; value < 256; ++value) {
        for (int trial = 0; trial < 12; ++trial) {
            std::vector<byte> damaged = text;
            const std::size_t at = rng() % endOfLines;
            damaged[at] = static_cast<byte>(value);
            // Every third trial cuts the text at a random length from 0 to its full size, possibly
            // inside a line or between CR and LF.
            const std::size_t length = trial % 3 == 0 ? rng() % (endOfLines + 1) : endOfLines;
            // From 0 to 7 lines are asked for, so either the request or the text can be what ends
            // the gathering.
            const std::size_t lines = rng() % 8;
            std::vector<byte> scalar(73 * 8), fast(73 * 8);
            std::size_t scalarUsed = 0, fastUsed = 0;
            const std::size_t s = GatherBase64Lines(damaged.data(), length, lines, scalar.data(), scalarUsed, KernelChoice::Scalar);
            const std::size_t f = GatherBase64Lines(damaged.data(), length, lines, fast.data(), fastUsed, KernelChoice::Avx2);
            ASSERT_EQ(f, s) << value << " at " << at;
            ASSERT_EQ(fastUsed, scalarUsed) << value << " at " << at;
            ASSERT_TRUE(std::equal(scalar.begin(), scalar.begin() + static_cast<long>(73 * s), fast.begin())) << value << " at " << at;
            // The model: whole lines of 72 alphabet characters and an LF or CR LF, as many as asked for.
            std::vector<byte> modelOut;
            std::size_t modelUsed = 0;
            // The check for 73 remaining bytes has to come before the scan, which reads 72
            // characters, and before the look at the line end. The subtraction cannot wrap,
            // because modelUsed grows only by bytes known to be within length.
            while (modelOut.size() < 73 * lines && length - modelUsed >= 73 &&
                   std::all_of(damaged.begin() + static_cast<long>(modelUsed), damaged.begin() + static_cast<long>(modelUsed) + 72,
                               [](byte c) { return kAlphabet.find(static_cast<char>(c)) != std::string_view::npos; })) {
                const byte* end = damaged.data() + modelUsed + 72;
                // A CR counts only if its LF is also within length. With undamaged text cut at
                // 146, the first line uses 73 and leaves 73, enough for 72 characters and the CR
                // but not the LF, so the model stops after one line.
                const std::size_t withEnd = end[0] == '\n' ? 73 : end[0] == '\r' && length - modelUsed >= 74 && end[1] == '\n' ? 74 : 0;
                if (withEnd == 0) break;
                modelOut.insert(modelOut.end(), end - 72, end);
                modelOut.push_back('\n');
                modelUsed += withEnd;
            }
            // Agreement between the kernels alone would miss a mistake they share, so the scalar
            // result is also held against the model.
            ASSERT_EQ(73 * s, modelOut.size()) << value << " at " << at << ", length " << length;
            ASSERT_EQ(scalarUsed, modelUsed);
            ASSERT_TRUE(std::equal(modelOut.begin(), modelOut.end(), scalar.begin()));
            // Decoding takes the same lines and gives the bytes that the gathered text decodes to.
            std::vector<byte> decodedWant(54 * s);
            // The gathered lines all have the plain LF form that DecodeBase64Lines takes, so every
            // one of them must decode.
            ASSERT_EQ(DecodeBase64Lines(scalar.data(), s, decodedWant.data(), KernelChoice::Scalar), s);
            for (const KernelChoice kernel : {KernelChoice::Scalar, KernelChoice::Avx2}) {
                std::vector<byte> decoded(54 * 8);
                std::size_t decodedUsed = 0;
                // This call reads the damaged text directly, CR LF ends included, and must use up
                // the same number of source bytes as gathering did.
                ASSERT_EQ(DecodeBase64TextLines(damaged.data(), length, lines, decoded.data(), decodedUsed, kernel), s);
                ASSERT_EQ(decodedUsed, modelUsed);
                ASSERT_TRUE(std::equal(decodedWant.begin(), decodedWant.end(), decoded.begin()));
            }
        }
    }
}

TEST(Base64Encoder, BlockOutputIsTheCharacterByCharacterText) {
    std::mt19937 rng(3);
    const auto data = RandomBytes(rng, 5000);
    for (const KernelChoice kernel : {KernelChoice::Scalar, KernelChoice::Avx2}) {
        Base64Encoder perCharacter(new ByteQueue(256), Base64Encoder::Output::PerCharacter, kernel);
        Base64Encoder blocks(new ByteQueue(256), Base64Encoder::Output::Blocks, kernel);
        for (std::size_t at = 0; at < data.size();) {
            // A piece has 0 to 199 bytes, so calls may be empty, end inside a group of three, or
            // span several 54-byte lines. Both encoders get the same pieces, and the loop ends
            // because a zero only delays it.
            const std::size_t n = std::min<std::size_t>(data.size() - at, rng() % 200);
            perCharacter.PutBytes(data.data() + at, static_cast<word16>(n));
            blocks.PutBytes(data.data() + at, static_cast<word16>(n));
            at += n;
        }
        perCharacter.Finish();
        blocks.Finish();
        EXPECT_EQ(TakeAll(blocks), TakeAll(perCharacter));
    }
}

TEST(Base64Decoder, DecodesTheSameWithBothKernelsWhateverStandsBetweenTheCharacters) {
    std::mt19937 rng(4);
    const auto data = RandomBytes(rng, 3000);
    Base64Encoder encoder(new ByteQueue(256));
    encoder.PutBytes(data.data(), static_cast<word16>(data.size()));
    encoder.Finish();
    std::vector<byte> text = TakeAll(encoder);
    // Each CR goes in before some existing character, so it may split a group or a line and force
    // the decoder off any path meant for regular lines.
    for (std::size_t i = 0; i < 40; ++i) text.insert(text.begin() + static_cast<long>(rng() % text.size()), byte{'\r'});
    std::vector<byte> outputs[2];
    for (const KernelChoice kernel : {KernelChoice::Scalar, KernelChoice::Avx2}) {
        Base64Decoder decoder(new ByteQueue(256), kernel);
        for (std::size_t at = 0; at < text.size();) {
            // Pieces of up to 699 characters also cut groups apart, so the decoder must carry a
            // partial group from one call to the next.
            const std::size_t n = std::min<std::size_t>(text.size() - at, rng() % 700);
            decoder.PutBytes(text.data() + at, static_cast<word16>(n));
            at += n;
        }
        decoder.Finish();
        // The comparison gives index 0 for Scalar and 1 for Avx2.
        outputs[kernel == KernelChoice::Avx2] = TakeAll(decoder);
        EXPECT_EQ(outputs[kernel == KernelChoice::Avx2], data);
    }
}

TEST(CRC32Kernels, EveryKernelGivesTheByteByByteRegister) {
    std::mt19937 rng(5);
    const auto data = RandomBytes(rng, 20000);
    for (std::size_t length : {0u, 1u, 7u, 8u, 15u, 16u, 63u, 64u, 65u, 127u, 128u, 200u, 1000u, 4095u, 20000u}) {
        const std::size_t start = rng() % 16;  // any alignment
        // The unaligned start takes bytes off the longest case: with start 5, length 20000 becomes
        // 19995.
        const std::size_t n = std::min(length, data.size() - start);
        // The kernels continue from a given register, so a random one checks that they fold in the
        // earlier state and don't rely on the usual starting value.
        const word32 r = static_cast<word32>(rng());
        const word32 expected = Crc32Register(r, data.data() + start, n, Crc32Kernel::ByteByByte);
        EXPECT_EQ(Crc32Register(r, data.data() + start, n, Crc32Kernel::Sliced), expected) << length;
        EXPECT_EQ(Crc32Register(r, data.data() + start, n, Crc32Kernel::Folded), expected) << length;
    }
}

TEST(CRC32Kernels, BothKernelChoicesGiveTheSameDigest) {
    std::mt19937 rng(6);
    const auto data = RandomBytes(rng, 9000);
    byte digests[2][4];
    for (const KernelChoice kernel : {KernelChoice::Scalar, KernelChoice::Avx2}) {
        CRC32 crc(kernel);
        for (std::size_t at = 0; at < data.size();) {
            // Lengths from 0 to 2999 make the checksum carry its register across calls of uneven
            // size. The pieces differ between the two kernels, because the generator runs on, yet
            // the digests must match.
            const std::size_t n = std::min<std::size_t>(data.size() - at, rng() % 3000);
            crc.HashBytes(data.data() + at, static_cast<word16>(n));
            at += n;
        }
        crc.EmitDigest(digests[kernel == KernelChoice::Avx2]);
    }
    EXPECT_TRUE(std::equal(digests[0], digests[0] + 4, digests[1]));
}

}  // namespace
}  // namespace parcelon
