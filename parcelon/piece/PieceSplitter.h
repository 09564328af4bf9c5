// SPDX-License-Identifier: MIT
// PieceSplitter: the pieces of a file made as its bytes come in, a slice at a time, for a caller
// that holds neither the whole file nor the whole of any piece.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "parcelon/piece/Pieces.h"
#include "parcelon/share/Misc.h"

namespace parcelon {

// Makes, from bytes fed in slices of any sizes, the pieces that SplitToPieces makes of the same
// bytes, byte for byte. A piece's text is its header followed by its body: the body (the Base64
// data lines and the end line) is handed out as it is made, in chunks of each piece in order,
// while the header holds FILECRC and PIECECRC, the checksums of the whole file and of the piece's
// data, and so is only known once every byte has gone in: Header(k) after Finish. Between calls it holds no more than the
// dispersal's partial group and the last unfinished line of each piece; it owns all of its state.
// One object is one file: fed from one thread at a time.
class PieceSplitter {
public:
    // Takes the next body text of piece pieceNumber (1..Total()); the text is borrowed for the call.
    using BodyOutput = std::function<void(int pieceNumber, std::string_view text)>;

    // For a file of `length` bytes at the path `name` (FILENAME is its base name), any `needed` of
    // the `total` pieces rebuilding it. Throws std::invalid_argument, naming the argument, for an
    // empty name, a base name no piece can hold or counts outside 1 <= needed <= total <= MAX_PIECES.
    PieceSplitter(std::string_view name, int needed, int total, std::uint64_t length);
    // The same with the counts the parcelon program works out for these settings and the length
    // (CountPieces); throws as CountPieces does, and when they come to more than MAX_PIECES.
    PieceSplitter(std::string_view name, PieceSize pieceSize, Redundancy redundancy, std::uint64_t length);
    ~PieceSplitter();
    PieceSplitter(const PieceSplitter&) = delete;
    PieceSplitter& operator=(const PieceSplitter&) = delete;

    int Needed() const;
    int Total() const;
    // FILENAME: the base name of the name given.
    const std::string& FileName() const;

    // The next bytes of the file, borrowed for the call; the body text they complete goes to out
    // before it returns. Throws std::invalid_argument when they go past the length given, and
    // std::logic_error after Finish.
    void Feed(std::span<const byte> bytes, const BodyOutput& out);
    // The end of the file: the rest of every body, its end line last, goes to out. Throws
    // std::logic_error when fewer bytes than the length given were fed, or when called twice.
    void Finish(const BodyOutput& out);

    // The header lines of piece pieceNumber, each ended by CR LF; throws std::logic_error before
    // Finish and std::invalid_argument for a number outside 1..Total().
    std::string Header(int pieceNumber) const;

private:
    struct State;
    std::unique_ptr<State> state;
};

}  // namespace parcelon
