// Locating the pieces of a named file.
#include "piece/PieceLocator.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "piece/PieceFormat.h"
#include "piece/PieceFinder.h"

namespace parcelon {
namespace {

// Turns a file into a list of piece texts using positioned reads only, so the descriptor's own
// offset never moves. A file that opens with the start line becomes one piece spanning the whole
// file, with no search. Other text is fed in 64 KiB chunks to a finder, whose offsets and lengths
// then select the pieces from a temporary store. Open and store failures end up in the result's
// error text, read failures in its readError flag.
constexpr std::size_t READ_SIZE = 1 << 16;

// Reads up to size bytes at offset, through interruptions; -1 on a read error.
ssize_t ReadAt(const SharedFile& file, char* into, std::size_t size, std::uint64_t offset) {
    for (;;) {
        const ssize_t n = ::pread(file.Descriptor(), into, size, static_cast<off_t>(offset));
        if (n >= 0 || errno != EINTR) return n;
    }
}

bool BeginsWithStartLine(const SharedFile& file, bool& readError) {
    char first[PIECE_START_LINE.size() + 2];
    std::size_t got = 0;
    // pread may return fewer bytes than asked, so reading goes on until the buffer is full or the
    // file ends.
    while (got < sizeof first) {
        const ssize_t n = ReadAt(file, first + got, sizeof first - got, got);
        if (n < 0) readError = true;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    const std::string_view start(first, got);
    // The first test also guards substr, which throws when the file is shorter than the start
    // line. Requiring a line end rejects longer lines that merely share the prefix.
    return start.starts_with(PIECE_START_LINE) &&
           (start.substr(PIECE_START_LINE.size()).starts_with("\r\n") || start.substr(PIECE_START_LINE.size()).starts_with("\n"));
}

}  // namespace

LocatedFile LocatePieces(const std::string& path) {
    LocatedFile located;
    located.file = SharedFile::OpenForReading(path);
    if (!located.file) {
        located.error = std::strerror(errno);
        return located;
    }
    if (BeginsWithStartLine(*located.file, located.readError)) {
        located.wholeFile = true;
        located.pieces.push_back(PieceText{located.file});
        return located;
    }
    // A FIFO opens but stops here, since pread fails on it with ESPIPE.
    if (located.readError) return located;
    return FindPieces(located.file);
}

LocatedFile FindPieces(std::shared_ptr<const SharedFile> file) {
    LocatedFile located;
    located.file = std::move(file);
    try {
        PieceStore store;
        PieceFinder finder(store);
        std::string buffer(READ_SIZE, '\0');
        for (std::uint64_t at = 0;;) {
            const ssize_t n = ReadAt(*located.file, buffer.data(), buffer.size(), at);
            // An error ends the loop like end of file, so pieces found before it are still
            // returned, with readError set.
            if (n < 0) located.readError = true;
            if (n <= 0) break;
            finder.Put(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
            at += static_cast<std::uint64_t>(n);
        }
        finder.EndText();
        if (store.Failed()) {
            located.error = "cannot keep the pieces found in it in a temporary file";
            return located;
        }
        located.textOutsidePieces = finder.TextOutsidePieces();
        for (const PieceFinder::Found& piece : finder.Pieces()) located.pieces.push_back(store.Text(piece.offset, piece.length));
    } catch (const PieceStore::StoreError& error) {
        located.error = error.message;
    }
    return located;
}

}  // namespace parcelon
