// SPDX-License-Identifier: MIT
// The page's binding: split and rebuild as plain C functions that the page's worker calls on
// buffers in the WebAssembly heap, with the reports handed over as JSON text and the pieces of a
// split handed out as they are made.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "parcelon/piece/PieceCounts.h"
#include "parcelon/piece/PieceFormat.h"
#include "parcelon/piece/PieceSplitter.h"
#include "parcelon/piece/Pieces.h"

using parcelon::byte;

// The worker's, in progress-library.js.
extern "C" void pw_tell_progress(double done, double most);
extern "C" void pw_take_piece_text(int pieceNumber, const char* text, std::size_t length);

namespace {

// Text as a JSON string literal; bytes that are no valid UTF-8 are left for the page's decoder.
std::string Json(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            static constexpr char HEX[] = "0123456789abcdef";
            out += "\\u00";
            out += HEX[u >> 4];
            out += HEX[u & 15];
        } else {
            out += c;
        }
    }
    return out + "\"";
}

const char* UseName(parcelon::PieceUse use) {
    switch (use) {
        case parcelon::PieceUse::Intact: return "intact";
        case parcelon::PieceUse::Damaged: return "damaged";
        case parcelon::PieceUse::Rejected: return "rejected";
    }
    return "rejected";
}

const char* VerdictName(parcelon::FileVerdict verdict) {
    switch (verdict) {
        case parcelon::FileVerdict::Rebuilt: return "rebuilt";
        case parcelon::FileVerdict::Failed: return "failed";
        case parcelon::FileVerdict::TooLarge: return "too large";
    }
    return "failed";
}

// The names of pieces as the parcelon program names their files.
std::vector<std::string> PieceNames(std::string_view fileName, int first, int last) {
    const std::string prefix = parcelon::PieceNamePrefix(parcelon::BaseName(fileName));
    std::vector<std::string> names;
    for (int number = first; number <= last; ++number) names.push_back(parcelon::PieceName(prefix, number));
    return names;
}

// Pieces as the page saves them: their texts and file names. Owned by the page until freed.
struct PieceSet {
    std::vector<std::string> texts;
    std::vector<std::string> names;
    std::string error;
};

// What one rebuild on the page holds: the paths its inputs are read from (the worker's files, which
// stay the page's), what was found in them, and the report. Owns all of it; the page frees it.
struct RebuildSession {
    std::vector<std::string> paths;
    parcelon::FoundPieces found;
    std::string report;
};

std::string PieceJson(const parcelon::PieceReport& piece) {
    return "{\"number\":" + std::to_string(piece.number) + ",\"state\":" + Json(UseName(piece.use)) +
           ",\"reason\":" + Json(piece.reasonText) + ",\"corrected\":" + std::to_string(piece.correctedRows) +
           ",\"erased\":" + std::to_string(piece.erasedRows) + ",\"input\":" + std::to_string(piece.text) + "}";
}

template <class Items, class Each>
std::string JsonList(const Items& items, Each each) {
    std::string out = "[";
    for (const auto& item : items) {
        if (out.size() > 1) out += ',';
        out += each(item);
    }
    return out + "]";
}

std::string Report(const parcelon::FoundPieces& found) {
    const std::string files = JsonList(found.files, [](const parcelon::FoundFile& file) {
        return "{\"name\":" + Json(file.name) + ",\"saveAs\":" + Json(parcelon::BaseName(file.name)) +
               ",\"fileCrc\":" + Json(file.fileCrc) + ",\"needed\":" + std::to_string(file.needed) +
               ",\"total\":" + std::to_string(file.total) + ",\"verdict\":" + Json(VerdictName(file.verdict)) +
               ",\"reason\":" + Json(file.reason) + ",\"size\":" + std::to_string(file.size) +
               ",\"missing\":" + JsonList(file.missingNumbers, [](int n) { return std::to_string(n); }) +
               ",\"pieces\":" + JsonList(file.pieces, PieceJson) + "}";
    });
    return "{\"files\":" + files + ",\"unplaced\":" + JsonList(found.unplaced, PieceJson) + "}";
}

// One split streamed through the page: the splitter, its pieces' names, the last error and the
// header last asked for. Owns all of it; the page frees it.
struct SplitSession {
    std::unique_ptr<parcelon::PieceSplitter> splitter;
    std::vector<std::string> names;
    std::string error;
    std::string header;
};

// Runs step on the session and says whether it went; the error is kept for the page otherwise.
template <class Step>
int Try(SplitSession* session, Step step) {
    try {
        step();
        return 1;
    } catch (const std::exception& e) {
        session->error = e.what();
        return 0;
    }
}

template <class Make>
SplitSession* BeginSplit(std::string_view name, Make make) {
    auto session = std::make_unique<SplitSession>();
    Try(session.get(), [&] {
        session->splitter = make();
        session->names = PieceNames(name, 1, session->splitter->Total());
    });
    return session.release();
}

void TakeText(int pieceNumber, std::string_view text) { pw_take_piece_text(pieceNumber, text.data(), text.size()); }

}  // namespace

extern "C" {

// Begins the split of a file of length bytes named name into total pieces, any needed of which
// rebuild it; check pw_split_error, and free the session with pw_split_free.
EMSCRIPTEN_KEEPALIVE SplitSession* pw_split_begin(const char* name, int needed, int total, double length) {
    return BeginSplit(name, [&] {
        return std::make_unique<parcelon::PieceSplitter>(name, needed, total, static_cast<std::uint64_t>(length));
    });
}
// The same with the counts parcelon works out from the piece size in lines and the redundancy in percent.
EMSCRIPTEN_KEEPALIVE SplitSession* pw_split_begin_sized(const char* name, int lines, int percent, double length) {
    return BeginSplit(name, [&] {
        if (percent < 0 || percent > INT16_MAX)
            throw std::invalid_argument("the redundancy is out of range: give a percentage from 0 to 32767");
        return std::make_unique<parcelon::PieceSplitter>(name, parcelon::PieceSize{static_cast<std::int32_t>(lines)},
                                                         parcelon::Redundancy{static_cast<std::int16_t>(percent)},
                                                         static_cast<std::uint64_t>(length));
    });
}
EMSCRIPTEN_KEEPALIVE const char* pw_split_error(const SplitSession* session) { return session->error.c_str(); }
EMSCRIPTEN_KEEPALIVE int pw_split_count(const SplitSession* session) { return session->splitter->Total(); }
EMSCRIPTEN_KEEPALIVE const char* pw_split_name(const SplitSession* session, int i) { return session->names[i].c_str(); }
// The next length bytes of the file; the text they complete goes to the worker by pw_take_piece_text.
// 0 for an error.
EMSCRIPTEN_KEEPALIVE int pw_split_feed(SplitSession* session, const byte* data, std::size_t length) {
    return Try(session, [&] { session->splitter->Feed(std::span(data, length), TakeText); });
}
EMSCRIPTEN_KEEPALIVE int pw_split_finish(SplitSession* session) {
    return Try(session, [&] { session->splitter->Finish(TakeText); });
}
// The header of piece i (0 the first), which goes before the text handed out for it; its length
// follows from pw_split_header_length.
EMSCRIPTEN_KEEPALIVE const char* pw_split_header(SplitSession* session, int i) {
    session->header = session->splitter->Header(i + 1);
    return session->header.data();
}
EMSCRIPTEN_KEEPALIVE std::size_t pw_split_header_length(const SplitSession* session) { return session->header.size(); }
EMSCRIPTEN_KEEPALIVE void pw_split_free(SplitSession* session) { delete session; }

EMSCRIPTEN_KEEPALIVE const char* pw_pieces_error(const PieceSet* set) { return set->error.c_str(); }
EMSCRIPTEN_KEEPALIVE int pw_pieces_count(const PieceSet* set) { return static_cast<int>(set->texts.size()); }
EMSCRIPTEN_KEEPALIVE const char* pw_pieces_name(const PieceSet* set, int i) { return set->names[i].c_str(); }
EMSCRIPTEN_KEEPALIVE const char* pw_pieces_text(const PieceSet* set, int i) { return set->texts[i].data(); }
EMSCRIPTEN_KEEPALIVE std::size_t pw_pieces_length(const PieceSet* set, int i) { return set->texts[i].size(); }
EMSCRIPTEN_KEEPALIVE void pw_pieces_free(PieceSet* set) { delete set; }

EMSCRIPTEN_KEEPALIVE RebuildSession* pw_rebuild_begin() { return new RebuildSession; }

// Adds one input (a piece file, a mail, any text) by the path of the file the worker has put it
// in: it is read from there as the rebuild goes, a block at a time, never copied whole.
EMSCRIPTEN_KEEPALIVE void pw_rebuild_input(RebuildSession* session, const char* path) { session->paths.emplace_back(path); }

// Finds the pieces in every input, groups them by file, rebuilds every file it can and returns the
// report as JSON. The worker's page hears of the bytes rebuilt as the rebuild goes.
EMSCRIPTEN_KEEPALIVE const char* pw_rebuild_finish(RebuildSession* session) {
    try {
        parcelon::RebuildFromPiecesOptions options;
        options.progress = [](std::uint64_t done, std::uint64_t most) {
            pw_tell_progress(static_cast<double>(done), static_cast<double>(most));
        };
        session->found = parcelon::RebuildFromPieceFiles(session->paths, options);
        session->report = Report(session->found);
    } catch (const std::exception& e) {
        session->report = "{\"error\":" + Json(e.what()) + "}";
    }
    return session->report.c_str();
}

EMSCRIPTEN_KEEPALIVE const byte* pw_file_data(const RebuildSession* session, int file) {
    return session->found.files[file].bytes.data();
}
EMSCRIPTEN_KEEPALIVE std::size_t pw_file_length(const RebuildSession* session, int file) {
    return session->found.files[file].bytes.size();
}

// Makes again the pieces of a rebuilt file that no input held intact.
EMSCRIPTEN_KEEPALIVE PieceSet* pw_restore(const RebuildSession* session, int fileIndex) {
    auto set = std::make_unique<PieceSet>();
    const parcelon::FoundFile& file = session->found.files[fileIndex];
    try {
        std::vector<std::string> all = parcelon::SplitToPieces(file.bytes, file.name, file.needed, file.total);
        for (const int number : file.missingNumbers) {
            set->texts.push_back(std::move(all[number - 1]));
            set->names.push_back(PieceNames(file.name, number, number)[0]);
        }
    } catch (const std::exception& e) {
        set->error = e.what();
    }
    return set.release();
}
EMSCRIPTEN_KEEPALIVE void pw_rebuild_free(RebuildSession* session) { delete session; }

}  // extern "C"
