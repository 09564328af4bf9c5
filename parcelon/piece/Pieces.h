// SPDX-License-Identifier: MIT
// One call each way: a buffer into its text pieces, and texts that hold pieces into the files they
// rebuild, all in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "parcelon/piece/PieceCheck.h"
#include "parcelon/piece/PieceCounts.h"
#include "parcelon/share/Misc.h"

namespace parcelon {

class WorkerPool;

// The pieces of bytes, byte for byte the piece files the parcelon program writes for a file of
// these bytes at the path `name` (FILENAME is its base name), any `needed` of the `total` rebuilding
// it; piece 1 first. Throws std::invalid_argument for an empty name, a base name no piece can hold
// or counts outside 1 <= needed <= total <= MAX_PIECES.
std::vector<std::string> SplitToPieces(std::span<const byte> bytes, std::string_view name, int needed, int total);

// The parcelon program's settings: the largest piece in text lines, and the extra pieces as a
// percentage of the needed ones.
struct PieceSize {
    std::int32_t lines = 10000;
};
struct Redundancy {
    std::int16_t percent = 50;
};

// The counts the parcelon program works out for a file of length bytes (CountPieces). Throws
// std::invalid_argument as CountPieces does, and, its message starting with caller, when length is
// beyond 64 bits or the counts come to more than MAX_PIECES pieces.
PieceCounts CheckedPieceCounts(std::string_view caller, std::uint64_t length, PieceSize pieceSize, Redundancy redundancy);

// The same with the counts the parcelon program works out for these settings (CountPieces).
// Throws std::invalid_argument as CountPieces does, and when the counts come to more than
// MAX_PIECES pieces.
std::vector<std::string> SplitToPieces(std::span<const byte> bytes, std::string_view name, PieceSize pieceSize,
                                       Redundancy redundancy = {});

// What a rebuild does with one piece found.
enum class PieceUse {
    Intact,    // every check passed
    Damaged,   // it failed its checks, but its rows took part in the correcting rebuild
    Rejected,  // not used: reason says why
};

struct PieceReport {
    int number = 0;         // PIECENO, 0 when the header could not be read
    std::size_t text = 0;   // the index of the text it was found in
    PieceUse use = PieceUse::Rejected;
    PieceStatus reason = PieceStatus::Good;  // for a damaged or rejected piece, what is wrong with it
    std::string reasonText;                  // the same in words, as unparcelon says it; empty when intact
    std::uint64_t correctedRows = 0;         // rows of it found wrong and corrected
    std::uint64_t erasedRows = 0;            // rows of it that could not be read
};

enum class FileVerdict {
    Rebuilt,   // the pieces rebuilt data that match FILECRC
    Failed,    // they do not: reason says why
    TooLarge,  // they match, but are more than the memory limit allows to keep (RebuildFromPieces)
};

// One file that pieces were found of, as unparcelon groups them: the pieces that share FILENAME,
// FILECRC, NEEDED and TOTAL.
struct FoundFile {
    std::string name;     // FILENAME as written in the pieces: make it safe before using it as a path
    std::string fileCrc;  // FILECRC, 8 hex digits
    int needed = 0;
    int total = 0;
    FileVerdict verdict = FileVerdict::Failed;
    std::string reason;                // for Failed and TooLarge, in words
    std::vector<byte> bytes;           // the file, when RebuildFromPieces rebuilt it
    std::uint64_t size = 0;            // its length in bytes, once rebuilt
    std::vector<PieceReport> pieces;   // every piece of it found, in the order found
    std::vector<int> missingNumbers;   // the piece numbers 1..total with no intact piece
};

struct FoundPieces {
    std::vector<FoundFile> files;       // in the order their first pieces were found
    std::vector<PieceReport> unplaced;  // pieces whose header could not be read: of no known file
};

struct RebuildFromPiecesOptions {
    WorkerPool* pool = nullptr;  // borrowed: the threads to rebuild on; none, the calling thread alone
    // The most bytes of rebuilt files to keep, all files together; 0 for no limit. A file beyond it
    // is still checked against FILECRC, and its verdict is TooLarge. The pieces found are held in
    // memory as well, about as large as the texts that hold them.
    std::size_t memoryLimit = 0;
    // Told, every MiB or so and once at the end, the bytes of all files rebuilt so far and the most
    // they can come to (from the pieces' data), for a progress bar; on whichever thread writes the
    // rebuilt bytes. May be empty.
    std::function<void(std::uint64_t done, std::uint64_t most)> progress;
};

// Finds every piece in the texts, wherever mail, editors or people have left them (piece files,
// pieces among other text, saved mails and mbox files, text that was rewrapped, requoted or
// re-encoded, as unparcelon reads them), checks each, groups them by file and rebuilds every file:
// from intact pieces when there are enough, else by correcting the damaged rows of every readable
// piece, and keeps a file only when it matches its FILECRC. A print form's pages may be spread over
// the texts in any order (each page of a scan a text of its own, say): the lines of print forms are
// read from all the texts at once, as unparcelon reads the pages of a run, and the pieces they give
// are told as found in the first text that holds such lines. Everything stays in memory: no file is
// made or touched. The texts are only borrowed for the call. Throws std::runtime_error when the
// pieces found cannot be held, and what the pool throws.
FoundPieces RebuildFromPieces(std::span<const std::string_view> texts, const RebuildFromPiecesOptions& options = {});
FoundPieces RebuildFromPieces(const std::vector<std::string>& texts, const RebuildFromPiecesOptions& options = {});

// RebuildFromPieces over files named by their paths, read through one descriptor each and never
// held whole in memory: a file that begins like a piece is read where it is, any other is searched
// as a text; PieceReport::text is then the index of the path. Nothing is written but the unnamed
// temporary files the search rewrites pieces into. Throws std::runtime_error naming a file that
// cannot be opened or read or is no regular file (an empty file holds no piece and is passed over).
FoundPieces RebuildFromPieceFiles(std::span<const std::string> paths, const RebuildFromPiecesOptions& options = {});

// RebuildFromPieces without keeping the bytes: every verdict, checked against FILECRC, and the
// size of every file; `bytes` stays empty and the memory limit does not apply.
FoundPieces CheckPieces(std::span<const std::string_view> texts, const RebuildFromPiecesOptions& options = {});
FoundPieces CheckPieces(const std::vector<std::string>& texts, const RebuildFromPiecesOptions& options = {});

}  // namespace parcelon
