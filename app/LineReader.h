// LineReader: reads a file line by line with a bound on the memory a line may take.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

namespace parcelon {

// Reads lines ended by LF (a CR before the LF is dropped, so CR LF and LF files read alike). A line
// longer than the bound is cut there and reported as too long; the rest of it is skipped without
// being stored, so hostile input cannot make a line take more memory than the bound. The file is
// read in blocks of READ_SIZE bytes into a buffer of that size. Owns its file and the buffer.
class LineReader {
public:
    static constexpr std::size_t DEFAULT_MAX_LINE = 4096;
    static constexpr std::size_t READ_SIZE = 16384;  // small enough for hundreds of readers open at once

    explicit LineReader(const std::string& fileName, std::size_t maxLine = DEFAULT_MAX_LINE);

    bool IsOpen() const { return file != nullptr; }
    // Reads the next line into line; false at the end of the file or after a read error.
    bool Next(std::string& line);
    // About the line that Next() returned last.
    bool LastTooLong() const { return tooLong; }
    bool LastHadLineEnd() const { return hadLineEnd; }
    bool ReadError() const { return readError; }
    std::size_t LineNumber() const { return lineNumber; }

private:
    bool Refill();

    struct Closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, Closer> file;
    std::size_t maxLine;
    std::unique_ptr<char[]> buffer;
    std::size_t readAt = 0;  // the next unread byte of buffer
    std::size_t filled = 0;  // the bytes in buffer
    bool tooLong = false;
    bool hadLineEnd = false;
    bool readError = false;
    std::size_t lineNumber = 0;
};

}  // namespace parcelon
