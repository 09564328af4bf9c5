// SPDX-License-Identifier: MIT
// KeptPieces: pieces told apart by their CRC-32 and length, and byte for byte where those agree.
#include "parcelon/piece/KeptPieces.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "parcelon/codec/CRC32.h"

namespace parcelon {
namespace {

// Add reads a new piece back from the store for its checksum, then compares bytes only with kept
// pieces of the same key. A match raises two counters; otherwise the piece is appended and
// indexed. Reads go in blocks of CHUNK, so memory does not grow with a piece's length.
constexpr std::size_t CHUNK = 1 << 16;

}  // namespace

// Returns the raw register, without the usual final inversion: it only serves as a key among
// others made here.
std::uint32_t KeptPieces::Crc(PieceInStore piece) {
    std::string buffer(CHUNK, '\0');
    word32 crc = 0xFFFFFFFF;
    for (std::uint64_t done = 0; done < piece.length;) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(CHUNK, piece.length - done));
        const std::size_t got = store.ReadAt(piece.offset + done, buffer.data(), want);
        if (got == 0) break;
        crc = Crc32Register(crc, reinterpret_cast<const byte*>(buffer.data()), got, Crc32Kernel::Folded);
        done += got;
    }
    return crc;
}

bool KeptPieces::SameBytes(PieceInStore a, PieceInStore b) {
    if (a.length != b.length) return false;
    std::string first(CHUNK, '\0'), second(CHUNK, '\0');
    for (std::uint64_t done = 0; done < a.length;) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(CHUNK, a.length - done));
        const std::size_t got = store.ReadAt(a.offset + done, first.data(), want);
        // Asks the second piece for just the bytes the first gave. A failed or short read counts
        // as different, so an unreadable piece is not dropped as a copy.
        if (got == 0 || store.ReadAt(b.offset + done, second.data(), got) != got) return false;
        if (std::memcmp(first.data(), second.data(), got) != 0) return false;
        done += got;
    }
    return true;
}

KeptPieces::Outcome KeptPieces::Add(PieceInStore piece) {
    // The key mixes the length into the upper half: the CRC-32 fills the lower one.
    const std::uint64_t key = (piece.length << 32) ^ Crc(piece);
    const auto [first, last] = byKey.equal_range(key);
    for (auto kept = first; kept != last; ++kept)
        if (SameBytes(pieces[kept->second], piece)) {
            ++copies;
            ++pieces[kept->second].copies;
            return Outcome::Copy;
        }
    // Tested after the search, so copies are still recognised when the list is full.
    if (pieces.size() == MOST) return Outcome::Full;
    byKey.emplace(key, pieces.size());
    pieces.push_back(piece);
    return Outcome::Kept;
}

}  // namespace parcelon
