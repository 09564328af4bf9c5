// The fast Base64 and CRC-32 kernels against their scalar twins on random data, and the encoder's
// block output against its character-by-character output.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "codec/Base64Decoder.h"
#include "codec/Base64Encoder.h"
#include "codec/Base64Kernels.h"
#include "codec/CRC32.h"
#include "stream/ByteQueue.h"

namespace parcelon {
namespace {

std::vector<byte> RandomBytes(std::mt19937& rng, std::size_t length) {
    std::vector<byte> bytes(length);
    for (byte& b : bytes) b = static_cast<byte>(rng());
    return bytes;
}

std::vector<byte> TakeAll(BufferedTransformation& t) {
    std::vector<byte> out;
    byte block[4096];
    for (word16 n; (n = t.TakeBytes(block, sizeof block)) != 0;) out.insert(out.end(), block, block + n);
    return out;
}

TEST(Base64Kernels, EncodingIsTheSameWithBothKernels) {
    if (!Avx2Supported()) GTEST_SKIP() << "no AVX2";
    std::mt19937 rng(1);
    for (std::size_t groups = 0; groups < 60; ++groups) {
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
        const std::size_t s = DecodeBase64Groups(damaged.data(), 400, scalar.data(), KernelChoice::Scalar);
        const std::size_t f = DecodeBase64Groups(damaged.data(), 400, fast.data(), KernelChoice::Avx2);
        ASSERT_EQ(f, s) << "trial " << trial;
        ASSERT_TRUE(std::equal(scalar.begin(), scalar.begin() + 3 * s, fast.begin())) << "trial " << trial;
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
        if (trial % 4 != 0) damaged[rng() % damaged.size()] = static_cast<byte>(rng());
        std::vector<byte> scalar(54 * 20), fast(54 * 20);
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

TEST(Base64Encoder, BlockOutputIsTheCharacterByCharacterText) {
    std::mt19937 rng(3);
    const auto data = RandomBytes(rng, 5000);
    for (const KernelChoice kernel : {KernelChoice::Scalar, KernelChoice::Avx2}) {
        Base64Encoder perCharacter(new ByteQueue(256), Base64Encoder::Output::PerCharacter, kernel);
        Base64Encoder blocks(new ByteQueue(256), Base64Encoder::Output::Blocks, kernel);
        for (std::size_t at = 0; at < data.size();) {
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
    for (std::size_t i = 0; i < 40; ++i) text.insert(text.begin() + static_cast<long>(rng() % text.size()), byte{'\r'});
    std::vector<byte> outputs[2];
    for (const KernelChoice kernel : {KernelChoice::Scalar, KernelChoice::Avx2}) {
        Base64Decoder decoder(new ByteQueue(256), kernel);
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t n = std::min<std::size_t>(text.size() - at, rng() % 700);
            decoder.PutBytes(text.data() + at, static_cast<word16>(n));
            at += n;
        }
        decoder.Finish();
        outputs[kernel == KernelChoice::Avx2] = TakeAll(decoder);
        EXPECT_EQ(outputs[kernel == KernelChoice::Avx2], data);
    }
}

TEST(CRC32Kernels, EveryKernelGivesTheByteByByteRegister) {
    std::mt19937 rng(5);
    const auto data = RandomBytes(rng, 20000);
    for (std::size_t length : {0u, 1u, 7u, 8u, 15u, 16u, 63u, 64u, 65u, 127u, 128u, 200u, 1000u, 4095u, 20000u}) {
        const std::size_t start = rng() % 16;  // any alignment
        const std::size_t n = std::min(length, data.size() - start);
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
