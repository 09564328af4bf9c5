// SPDX-License-Identifier: MIT
// LineReader: reads a file line by line with a bound on the memory a line may take.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "parcelon/piece/PieceText.h"

namespace parcelon {

// Reads lines ended by LF (a CR before the LF is dropped, so CR LF and LF files read alike). A line
// longer than the bound is cut there and reported as too long; the rest of it is skipped without
// being stored, so hostile input cannot make a line take more memory than the bound. The file is
// read in blocks into a buffer of READ_SIZE bytes (more only when the bound needs it), and a line
// that lies whole in the buffer is handed out as a view into it, so most lines are never copied.
// Reads a piece text, a range of a shared file, by position, so that many readers can share one
// descriptor. Owns the buffer and shares the file.
class LineReader {
public:
    static constexpr std::size_t DEFAULT_MAX_LINE = 4096;
    static constexpr std::size_t READ_SIZE = 16384;  // small enough for hundreds of readers open at once

    explicit LineReader(PieceText text, std::size_t maxLine = DEFAULT_MAX_LINE);
    // Opens the file itself, for reading from its start.
    explicit LineReader(const std::string& fileName, std::size_t maxLine = DEFAULT_MAX_LINE);

    bool IsOpen() const { return text.file != nullptr; }
    // Reads the next line; false at the end of the file or after a read error. The view stays
    // valid until the next call on this reader.
    bool Next(std::string_view& line);
    // As above, with the line copied into line.
    bool Next(std::string& line);
    // About the line that Next() returned last.
    bool LastTooLong() const { return tooLong; }
    bool LastHadLineEnd() const { return hadLineEnd; }
    bool ReadError() const { return readError; }
    std::size_t LineNumber() const { return lineNumber; }

    // For callers that take many lines at a time: the bytes read but not yet returned as lines,
    // after reading more when fewer than wanted (at most READ_SIZE) are there; fewer only at the end
    // of the file or after a read error. The view stays valid until the next call on this reader.
    std::string_view Unread(std::size_t wanted);
    // Passes over the first `bytes` bytes of Unread(), which the caller has found to be `lines`
    // whole lines, each ended by LF and none too long; they count as lines read.
    void SkipLines(std::size_t bytes, std::size_t lines);

private:
    // Moves the unread bytes to the front of the buffer and fills the room behind them; false when
    // nothing more came.
    bool ReadMore();
    // The line of run bytes at start (its LF not included) as Next() returns it: one CR at its end
    // dropped, cut to the bound.
    std::string_view Cut(const char* start, std::size_t run);
    // Skips the rest of a line that reached beyond the buffer, up to and including its LF.
    void SkipRestOfLine();

    PieceText text;
    std::uint64_t position;  // of the next byte to read from the file
    std::size_t maxLine;
    std::size_t capacity;  // READ_SIZE, or the bound, one CR and the LF when that is more
    std::unique_ptr<char[]> buffer;
    std::string longLine;  // the kept start of a too long line whose end lay beyond the buffer
    std::size_t readAt = 0;  // the next unread byte of buffer
    std::size_t filled = 0;  // the bytes in buffer
    bool tooLong = false;
    bool hadLineEnd = false;
    bool readError = false;
    std::size_t lineNumber = 0;
};

}  // namespace parcelon
