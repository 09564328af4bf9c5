// LineReader: bounded line reading over a C stream.
#include "app/LineReader.h"

#include <cstring>

namespace parcelon {

// If the file cannot be opened, `file` stays null, and Next() returns false without setting
// readError.
LineReader::LineReader(const std::string& fileName, std::size_t maxLine)
    : file(std::fopen(fileName.c_str(), "rbe")), maxLine(maxLine), buffer(std::make_unique<char[]>(READ_SIZE)) {}

bool LineReader::Refill() {
    readAt = 0;
    filled = std::fread(buffer.get(), 1, READ_SIZE, file.get());
    // fread gives 0 both at the end of the file and on an error; only ferror tells them apart.
    if (filled == 0 && std::ferror(file.get())) readError = true;
    return filled != 0;
}

bool LineReader::Next(std::string& line) {
    line.clear();
    tooLong = hadLineEnd = false;
    if (!file) return false;
    bool any = false;
    while (readAt < filled || Refill()) {
        any = true;
        const char* const start = buffer.get() + readAt;
        const std::size_t available = filled - readAt;
        const auto* lineFeed = static_cast<const char*>(std::memchr(start, '\n', available));
        const std::size_t run = lineFeed ? static_cast<std::size_t>(lineFeed - start) : available;
        // With maxLine 4, "abcd\r" fills all five bytes and fits once its CR is dropped, while
        // "abcde" is cut to "abcd" and flagged. As line never exceeds maxLine + 1, this cannot
        // wrap below 0.
        const std::size_t room = maxLine + 1 - line.size();  // one over, to tell a CR apart
        if (run <= room) {
            line.append(start, run);
        } else {
            line.append(start, room);
            tooLong = true;
        }
        // Moves past the whole run, stored or not, which skips the rest of a long line.
        readAt += run;
        if (lineFeed) {
            ++readAt;
            hadLineEnd = true;
            break;
        }
    }
    // An empty line still counts, since its line feed was read, as does a last line without one.
    if (!any) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > maxLine) {
        line.resize(maxLine);
        tooLong = true;
    }
    ++lineNumber;
    return true;
}

}  // namespace parcelon
