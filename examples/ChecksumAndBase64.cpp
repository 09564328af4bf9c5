// SPDX-License-Identifier: MIT
// Example: the CRC-32 and the Base64 text of a buffer of one MiB, with the Base64 decoded back.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <parcelon/codec/Base64Decoder.h>
#include <parcelon/codec/Base64Encoder.h>
#include <parcelon/codec/CRC32.h>
#include <parcelon/codec/HashSpans.h>
#include <parcelon/stream/ByteQueue.h>
#include <parcelon/stream/StreamSpans.h>

using parcelon::byte;

namespace {

// The CRC-32 bit by bit, to check the library's against.
std::uint32_t BitwiseCrc32(const std::vector<byte>& data) {
    std::uint32_t r = 0xFFFFFFFF;
    for (const byte b : data) {
        r ^= b;
        for (int k = 0; k < 8; ++k) r = (r >> 1) ^ (0xEDB88320u & (0u - (r & 1u)));
    }
    return r ^ 0xFFFFFFFF;
}

}  // namespace

int main() {
    std::vector<byte> data(std::size_t{1} << 20);
    std::uint32_t x = 12345;
    for (byte& b : data) b = static_cast<byte>((x = x * 1103515245u + 12345u) >> 24);

    // HashAll feeds the whole buffer; crc.HashBytes(data.data(), data.size()) would narrow the
    // length to 16 bits, which -Wconversion reports.
    parcelon::CRC32 crc;
    parcelon::HashAll(crc, data);
    const std::vector<byte> digest = parcelon::TakeDigest(crc);  // the value, low byte first
    const std::uint32_t value = std::uint32_t{digest[0]} | std::uint32_t{digest[1]} << 8 |
                                std::uint32_t{digest[2]} << 16 | std::uint32_t{digest[3]} << 24;
    std::printf("CRC-32 of %zu bytes: %08X\n", data.size(), value);
    if (value != BitwiseCrc32(data)) return 1;

    // The encoder owns the queue it writes into; its output face is the queue's.
    parcelon::Base64Encoder encoder(new parcelon::ByteQueue, parcelon::Base64Encoder::Output::Blocks);
    parcelon::PutAll(encoder, data);
    encoder.Finish();
    const std::string text = parcelon::TakeAllText(encoder);
    std::printf("Base64: %zu characters in lines of 72, starting %.24s\n", text.size(), text.c_str());
    if (text.size() != (data.size() + 2) / 3 * 4 + (data.size() + 53) / 54) return 1;

    parcelon::Base64Decoder decoder(new parcelon::ByteQueue);
    parcelon::PutAll(decoder, text);
    decoder.Finish();
    if (parcelon::TakeAll(decoder) != data) {
        std::printf("the decoded bytes differ\n");
        return 1;
    }
    std::printf("decoded back to the same %zu bytes\n", data.size());
    return 0;
}
