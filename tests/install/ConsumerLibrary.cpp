// SPDX-License-Identifier: MIT
// The shared library of the consumer projects: CRC-32 and a split and rebuild through the installed
// headers, built with -Wconversion and position-independent like any shared library.
#include "ConsumerLibrary.h"

#include <memory>
#include <span>
#include <vector>

#include <parcelon/codec/CRC32.h>
#include <parcelon/codec/HashSpans.h>
#include <parcelon/share/ShareFork.h>
#include <parcelon/share/ShareJoin.h>
#include <parcelon/stream/ByteQueue.h>
#include <parcelon/stream/StreamSpans.h>

extern "C" std::uint32_t ConsumerCrc32(const unsigned char* data, std::size_t length) {
    parcelon::CRC32 crc;
    parcelon::HashAll(crc, std::span(data, length));
    const std::vector<parcelon::byte> d = parcelon::TakeDigest(crc);
    // The digest is the CRC value least significant byte first.
    return std::uint32_t{d[0]} | std::uint32_t{d[1]} << 8 | std::uint32_t{d[2]} << 16 | std::uint32_t{d[3]} << 24;
}

extern "C" bool ConsumerSplitAndJoin(const unsigned char* data, std::size_t length) {
    constexpr int needed = 3, total = 5;
    parcelon::ParcelonFork fork(needed, total);  // every output a queue of the fork's own
    parcelon::PutAll(fork, std::span(data, length));
    fork.Finish();
    std::vector<std::vector<parcelon::byte>> pieces;
    for (int i = 0; i < total; ++i) {
        fork.SelectOutput(i);
        pieces.push_back(parcelon::TakeAll(fork));
    }
    parcelon::ParcelonJoin join(needed, new parcelon::ByteQueue);
    const int chosen[needed] = {1, 3, 4};
    for (int k = 0; k < needed; ++k) {
        std::unique_ptr<parcelon::Interface> input = join.TakeInterface(k);
        parcelon::PutAll(*input, pieces[static_cast<std::size_t>(chosen[k])]);
        input->Finish();
    }
    const std::vector<parcelon::byte> rebuilt = parcelon::TakeAll(join);
    return join.Complete() && rebuilt == std::vector<parcelon::byte>(data, data + length);
}
