// SPDX-License-Identifier: MIT
// Fuzz target: arbitrary bytes on every endpoint of a ParcelonJoin, each endpoint behind its own
// Base64Decoder, as unparcelon builds the chain; the endpoints are fed in turns of varying size.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "parcelon/codec/Base64Decoder.h"
#include "parcelon/share/ShareJoin.h"
#include "parcelon/stream/ByteQueue.h"

namespace {

using parcelon::byte;
using parcelon::word16;

// Keeps the join's output from growing without bound on long inputs.
void DropOutput(parcelon::BufferedTransformation& join) {
    byte sink[4096];
    while (join.TakeBytes(sink, sizeof sink) != 0) {
    }
}

}  // namespace

// Input layout: byte 0 chooses the number of endpoints (1 to 8), byte 1 the feeding rhythm; the
// rest is cut into that many equal parts, one text per endpoint (the last takes the remainder).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const int n = data[0] % 8 + 1;
    std::size_t rhythm = data[1];
    data += 2;
    size -= 2;
    const std::size_t part = size / static_cast<std::size_t>(n);

    parcelon::ParcelonJoin join(n);
    // Each chain owns its endpoint and goes before the join does.
    std::vector<std::unique_ptr<parcelon::Base64Decoder>> chains;
    std::vector<std::size_t> begin, end;
    for (int i = 0; i < n; ++i) {
        chains.push_back(std::make_unique<parcelon::Base64Decoder>(join.GetInterface(i)));
        begin.push_back(part * static_cast<std::size_t>(i));
        end.push_back(i + 1 == n ? size : part * static_cast<std::size_t>(i + 1));
    }
    try {
        for (bool more = true; more;) {
            more = false;
            for (int i = 0; i < n; ++i) {
                std::size_t& at = begin[static_cast<std::size_t>(i)];
                const std::size_t stop = end[static_cast<std::size_t>(i)];
                if (at >= stop) continue;
                rhythm = (rhythm * 33 + 7) % 251;
                const std::size_t count = std::min(stop - at, rhythm + 1);
                chains[static_cast<std::size_t>(i)]->PutBytes(data + at, static_cast<word16>(count));
                at += count;
                more = true;
                DropOutput(join);
            }
        }
        for (auto& chain : chains) chain->Finish();
    } catch (const parcelon::JoinError&) {
        // Pieces that do not fit together are refused; that is the expected answer.
    }
    DropOutput(join);
    return 0;
}
