// SPDX-License-Identifier: MIT
// LineReader: bounded line reading over a range of a shared file.
#include "parcelon/piece/LineReader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace parcelon {

LineReader::LineReader(PieceText text, std::size_t maxLine)
    : text(std::move(text)),
      position(this->text.offset),
      maxLine(maxLine),
      capacity(std::max(READ_SIZE, maxLine + 2)),
      buffer(std::make_unique<char[]>(capacity)) {}

LineReader::LineReader(const std::string& fileName, std::size_t maxLine)
    : LineReader(PieceText{SharedFile::OpenForReading(fileName)}, maxLine) {}

bool LineReader::ReadMore() {
    const std::size_t unread = filled - readAt;
    std::memmove(buffer.get(), buffer.get() + readAt, unread);
    readAt = 0;
    filled = unread;
    const std::uint64_t end = text.length > PieceText::TO_THE_END - text.offset ? PieceText::TO_THE_END : text.offset + text.length;
    const std::size_t room = static_cast<std::size_t>(std::min<std::uint64_t>(capacity - filled, end - position));
    if (room == 0) return false;
    ssize_t got;
    do got = ::pread(text.file->Descriptor(), buffer.get() + filled, room, static_cast<off_t>(position));
    while (got < 0 && errno == EINTR);
    if (got < 0) {
        readError = true;
        return false;
    }
    filled += static_cast<std::size_t>(got);
    position += static_cast<std::uint64_t>(got);
    return got != 0;
}

// One byte over the bound is kept first, to tell a line that is the bound long with its CR apart.
std::string_view LineReader::Cut(const char* start, std::size_t run) {
    std::size_t kept = std::min(run, maxLine + 1);
    if (run > kept) tooLong = true;
    if (kept != 0 && start[kept - 1] == '\r') --kept;
    if (kept > maxLine) {
        kept = maxLine;
        tooLong = true;
    }
    return {start, kept};
}

void LineReader::SkipRestOfLine() {
    readAt = filled;  // everything buffered belongs to the line
    while (ReadMore()) {
        const auto* lineFeed = static_cast<const char*>(std::memchr(buffer.get(), '\n', filled));
        if (lineFeed) {
            readAt = static_cast<std::size_t>(lineFeed - buffer.get()) + 1;
            hadLineEnd = true;
            return;
        }
        readAt = filled;
    }
}

bool LineReader::Next(std::string_view& line) {
    line = {};
    tooLong = hadLineEnd = false;
    if (!IsOpen()) return false;
    std::size_t searched = 0;  // unread bytes known to hold no LF
    for (;;) {
        const char* const start = buffer.get() + readAt;
        const std::size_t unread = filled - readAt;
        const auto* lineFeed = static_cast<const char*>(std::memchr(start + searched, '\n', unread - searched));
        if (lineFeed) {
            const auto run = static_cast<std::size_t>(lineFeed - start);
            line = Cut(start, run);
            readAt += run + 1;
            hadLineEnd = true;
            break;
        }
        // Whatever follows, the line is too long: its start is all that is kept.
        if (unread > maxLine + 1) {
            longLine.assign(start, maxLine);
            line = longLine;
            tooLong = true;
            SkipRestOfLine();
            break;
        }
        searched = unread;
        // The buffer holds the bound, a CR and the LF, so after ReadMore the line is whole in it or too long.
        if (!ReadMore()) {
            if (unread == 0) return false;
            line = Cut(buffer.get(), unread);  // the last line, without a line end
            readAt = filled;
            break;
        }
    }
    ++lineNumber;
    return true;
}

bool LineReader::Next(std::string& line) {
    std::string_view view;
    const bool read = Next(view);
    line.assign(view);
    return read;
}

std::string_view LineReader::Unread(std::size_t wanted) {
    if (IsOpen() && filled - readAt < wanted) ReadMore();
    return {buffer.get() + readAt, filled - readAt};
}

void LineReader::SkipLines(std::size_t bytes, std::size_t lines) {
    readAt += bytes;
    lineNumber += lines;
    tooLong = false;
    hadLineEnd = true;
}

}  // namespace parcelon
