// SPDX-License-Identifier: MIT
// The span helpers of the byte-stream interface.
#include "parcelon/stream/StreamSpans.h"

#include <algorithm>

namespace parcelon {
namespace {

word16 ChunkLength(std::size_t left) { return static_cast<word16>(std::min(left, LARGEST_TRANSFER)); }

}  // namespace

void PutAll(BufferedTransformation& target, std::span<const byte> data) {
    while (!data.empty()) {
        const word16 n = ChunkLength(data.size());
        target.PutBytes(data.data(), n);
        data = data.subspan(n);
    }
}

void PutAll(BufferedTransformation& target, std::string_view text) {
    PutAll(target, std::span(reinterpret_cast<const byte*>(text.data()), text.size()));
}

std::size_t TakeInto(BufferedTransformation& source, std::span<byte> into) {
    std::size_t taken = 0;
    while (taken < into.size()) {
        const word16 n = source.TakeBytes(into.data() + taken, ChunkLength(into.size() - taken));
        if (n == 0) break;
        taken += n;
    }
    return taken;
}

std::vector<byte> TakeAll(BufferedTransformation& source) {
    std::vector<byte> out;
    // PendingCount is only a hint here: a chain may deliver more or fewer than it reports.
    for (;;) {
        const std::size_t start = out.size();
        out.resize(start + std::max<std::size_t>(source.PendingCount(), 4096));
        const std::size_t n = TakeInto(source, std::span(out).subspan(start));
        out.resize(start + n);
        if (n == 0) return out;
    }
}

std::string TakeAllText(BufferedTransformation& source) {
    const std::vector<byte> bytes = TakeAll(source);
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace parcelon
