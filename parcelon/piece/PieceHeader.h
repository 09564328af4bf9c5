// SPDX-License-Identifier: MIT
// The fields of a piece header, the header lines parcelon writes for them, the parser of those
// lines, and the stream header that opens a piece's data.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "parcelon/piece/PieceFormat.h"
#include "parcelon/share/Misc.h"

namespace parcelon {

// The fields a split knows of a piece before its data: all of the header but the checksums. The
// base name is borrowed.
struct PieceHeaderFields {
    std::string_view baseName;
    int pieceNumber;
    int needed;
    int total;
};

// The fields of a piece header, a value that owns its copies of the texts.
struct PieceHeader {
    std::string fileName;  // FILENAME as written, not yet made safe for use as a path
    int pieceNo = 0;
    int needed = 0;
    int total = 0;
    std::array<byte, 4> fileDigest{};   // FILECRC as digest bytes, in the order written
    std::string fileCrcText;            // FILECRC as written
    std::array<byte, 4> pieceDigest{};  // PIECECRC as digest bytes

    // The fields without the checksums; they borrow fileName.
    PieceHeaderFields Fields() const { return {fileName, pieceNo, needed, total}; }
};

// The header lines parcelon writes, start line first, without line ends; fileCrc and pieceCrc are
// the CHECKSUM_TEXT_LENGTH characters of each checksum field.
std::array<std::string, HEADER_LINES> HeaderLines(const PieceHeaderFields& fields, std::string_view fileCrc,
                                                  std::string_view pieceCrc);
// The header lines parcelon writes for these fields, the checksums in upper-case hex.
std::array<std::string, HEADER_LINES> CanonicalHeaderLines(const PieceHeader& header);
// The text of the last header line from the FILECRC value to the end of the PIECECRC value: what
// a split writes over the blank checksum fields once it knows them.
std::string ChecksumFields(std::string_view fileCrc, std::string_view pieceCrc);

enum class HeaderStatus {
    Ok,
    Incomplete,  // every field reads, but PIECECRC (and maybe FILECRC) was never filled in
    Damaged,     // a field cannot be read or is out of range
    // Every field reads but PIECECRC, whose characters could not all be read (ERASED_CHARACTER
    // stands for each): the piece cannot be checked, so it is never intact, but its data are of use.
    PieceCrcErased,
    // Every field reads but FILECRC, whose characters could not all be read: fileCrcText holds
    // them with ERASED_CHARACTER for each that could not, fileDigest stays zero. PIECECRC, which
    // depends on FILECRC, cannot be checked either; the piece's data are of use all the same.
    FileCrcErased,
};

// What the parser found; reason says what is wrong, in the words given for the piece, and is
// empty for Ok.
struct HeaderParse {
    HeaderStatus status = HeaderStatus::Ok;
    std::string reason;
};

// Parses the FILENAME, PIECENO and FILECRC lines (the start line, lines[0], is the caller's to
// check) into header. The fields are filled in the order of the lines, so those before the first
// fault keep what was read even when the result is not Ok.
HeaderParse ParsePieceHeader(std::span<const std::string, HEADER_LINES> lines, PieceHeader& header);

// The header that opens a piece's data: the threshold and the piece's position, 16 bits each, high
// byte first. A piece's data is its own when they are the header's NEEDED and PIECENO.
struct StreamHeader {
    int needed = 0;
    int position = 0;

    static StreamHeader Read(std::span<const byte, STREAM_HEADER_SIZE> data);
    bool Fits(const PieceHeader& header) const { return needed == header.needed && position == header.pieceNo; }
};

}  // namespace parcelon
