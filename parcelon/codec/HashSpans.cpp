// SPDX-License-Identifier: MIT
// The span helpers of the checksum interface.
#include "parcelon/codec/HashSpans.h"

#include <algorithm>
#include <cstddef>

namespace parcelon {

// Cuts a buffer of any length into blocks that HashBytes can take, and returns digests as vectors.
// DigestOf does both on one module, so bytes hashed earlier and not yet emitted enter its digest
// too.
void HashAll(HashModule& module, std::span<const byte> data) {
    constexpr std::size_t LARGEST_CALL = 65535;
    while (!data.empty()) {
        // The bound keeps the cast to word16 lossless: 70000 bytes go as 65535 and then 4465.
        const auto n = static_cast<word16>(std::min(data.size(), LARGEST_CALL));
        module.HashBytes(data.data(), n);
        data = data.subspan(n);
    }
}

void HashAll(HashModule& module, std::string_view text) {
    HashAll(module, std::span(reinterpret_cast<const byte*>(text.data()), text.size()));
}

std::vector<byte> TakeDigest(HashModule& module) {
    std::vector<byte> digest(module.DigestLength());
    module.EmitDigest(digest.data());
    return digest;
}

std::vector<byte> DigestOf(HashModule& module, std::span<const byte> data) {
    HashAll(module, data);
    return TakeDigest(module);
}

}  // namespace parcelon
