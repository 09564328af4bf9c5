// SPDX-License-Identifier: MIT
// Fuzz target: HexDecoder over arbitrary text, fed in pieces of varying size, against a plain
// model of the decoding rule, and the encoder's output decoded back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "parcelon/codec/HexEncoder.h"
#include "parcelon/stream/ByteQueue.h"

namespace {

using parcelon::byte;
using parcelon::word16;

int DigitValue(byte c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Every pair of digits is one byte; any other character is skipped, even inside a pair.
std::vector<byte> ModelDecode(const byte* data, std::size_t size) {
    std::vector<byte> out;
    int pending = -1;
    for (std::size_t i = 0; i < size; ++i) {
        const int v = DigitValue(data[i]);
        if (v < 0) continue;
        if (pending < 0) pending = v;
        else out.push_back(static_cast<byte>(pending << 4 | v)), pending = -1;
    }
    return out;
}

std::vector<byte> Drain(parcelon::BufferedTransformation& stream) {
    std::vector<byte> out(stream.PendingCount());
    std::size_t taken = 0;
    while (taken < out.size()) {
        const word16 n = stream.TakeBytes(out.data() + taken, static_cast<word16>(std::min<std::size_t>(out.size() - taken, 65535)));
        if (n == 0) std::abort();
        taken += n;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Chunk sizes come from the text itself, so the fuzzer also explores how the input is split.
    parcelon::HexDecoder decoder;
    std::size_t at = 0, step = size > 0 ? data[0] % 7 : 1;
    while (at < size) {
        const std::size_t n = std::min(size - at, step + 1);
        if (n == 1) decoder.PutByte(data[at]);
        else decoder.PutBytes(data + at, static_cast<word16>(n));
        at += n;
        step = (step * 5 + 3) % 23;
    }
    decoder.Finish();
    if (Drain(decoder) != ModelDecode(data, size)) std::abort();

    const std::size_t encodable = std::min<std::size_t>(size, 4096);
    parcelon::HexEncoder encoder(new parcelon::HexDecoder);
    encoder.PutBytes(data, static_cast<word16>(encodable));
    encoder.Finish();
    if (Drain(encoder) != std::vector<byte>(data, data + encodable)) std::abort();
    return 0;
}
