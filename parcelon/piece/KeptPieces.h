// SPDX-License-Identifier: MIT
// KeptPieces: the pieces that a search of one text has written again into its store, each kept
// once and no more than a fixed number of them.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "parcelon/piece/PieceStore.h"

namespace parcelon {

// Where a piece written again lies in the store, and how many copies of it came after it; and the
// texts of a search of several (PieceFinder::StartText) that its first and last lines were in.
struct PieceInStore {
    std::uint64_t offset;
    std::uint64_t length;
    std::size_t copies = 0;
    std::size_t firstText = 0;
    std::size_t lastText = 0;
};

// What a search keeps of the pieces it finds, so that its memory stays bounded whatever the text:
// a piece identical byte for byte to one kept is a copy and is dropped, and no more than MOST
// different pieces are kept. Each piece kept costs its check later (about 750 bytes, its header and
// the state of its reading), so a text of millions of start and header lines would otherwise
// take gigabytes. Borrows the store, which it reads the pieces back from to compare them.
class KeptPieces {
public:
    // A split writes at most 999 pieces of one file: 4096 leave room for all the pieces of four
    // files of the largest split in one text (a mail folder, a notes file), and hold their checks
    // to about 3 MiB.
    static constexpr std::size_t MOST = 4096;

    enum class Outcome {
        Kept,
        Copy,  // the same bytes as a piece kept
        Full,  // a piece beyond the most kept; it is not kept
    };

    explicit KeptPieces(PieceStore& store) : store(store) {}

    Outcome Add(PieceInStore piece);
    const std::vector<PieceInStore>& Pieces() const { return pieces; }
    // How many of the pieces added were copies of one kept; each kept piece counts its own.
    std::size_t Copies() const { return copies; }

private:
    std::uint32_t Crc(PieceInStore piece);
    bool SameBytes(PieceInStore a, PieceInStore b);

    PieceStore& store;
    std::vector<PieceInStore> pieces;
    std::unordered_multimap<std::uint64_t, std::size_t> byKey;  // CRC-32 and length, to index in pieces
    std::size_t copies = 0;
};

}  // namespace parcelon
