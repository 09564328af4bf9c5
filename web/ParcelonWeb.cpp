// SPDX-License-Identifier: MIT
// The page's binding: split and rebuild as plain C functions that the page's worker calls on
// buffers in the WebAssembly heap, with the reports handed over as JSON text.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "parcelon/codec/CRC32.h"
#include "parcelon/codec/HashSpans.h"
#include "parcelon/piece/PieceFormat.h"
#include "parcelon/piece/PieceReader.h"
#include "parcelon/piece/PieceWriter.h"
#include "parcelon/share/ShareJoin.h"
#include "parcelon/stream/ByteQueue.h"
#include "parcelon/stream/StreamSpans.h"

using parcelon::byte;

namespace {

// Tells the page how far the work is, from the worker's thread: the page's worker script defines
// parcelonProgress.
EM_JS(void, ReportProgress, (const char* stage, double done, double total), {
    if (typeof parcelonProgress === 'function') parcelonProgress(UTF8ToString(stage), done, total);
});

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

const char* StatusName(parcelon::FoundPieceStatus status) {
    switch (status) {
        case parcelon::FoundPieceStatus::Good: return "intact";
        case parcelon::FoundPieceStatus::Incomplete: return "incomplete";
        case parcelon::FoundPieceStatus::Truncated: return "truncated";
        case parcelon::FoundPieceStatus::Damaged: return "damaged";
    }
    return "damaged";
}

// A piece as the page shows it: what was found, and in which of the page's inputs.
struct SeenPiece {
    parcelon::FoundPiece piece;
    std::string source;
};

// One file the pieces belong to, told apart by its name, FILECRC and counts.
struct FoundFile {
    std::string name;
    std::string fileCrc;
    std::array<byte, 4> digest{};
    int needed = 0;
    int total = 0;
    std::vector<const SeenPiece*> pieces;  // borrowed from the session, in the order found
    std::vector<byte> bytes;               // the rebuilt file, once FILECRC matched
    std::string verdict;                   // "rebuilt", "too few", "wrong"
    std::string message;
};

// What one rebuild on the page holds: every piece found in the inputs given, the files they make
// and, after Restore, the texts of a file's missing pieces. Owns all of it; the page frees it.
struct RebuildSession {
    std::vector<std::unique_ptr<SeenPiece>> seen;
    std::vector<FoundFile> files;
    std::vector<std::string> restored;
    std::vector<std::string> restoredNames;
    std::string report;
};

// The pieces of a split, piece 1 first. Owned by the page until freed.
struct SplitResult {
    std::vector<std::string> texts;
    std::vector<std::string> names;  // the piece files' names, as parcelon names them
    std::string error;
};

void GroupByFile(RebuildSession& session) {
    std::map<std::tuple<std::string, std::string, int, int>, std::size_t> index;
    for (const auto& seen : session.seen) {
        if (!seen->piece.headerRead) continue;
        const parcelon::PieceHeader& h = seen->piece.header;
        const auto key = std::make_tuple(h.fileName, h.fileCrcText, h.needed, h.total);
        auto [where, isNew] = index.try_emplace(key, session.files.size());
        if (isNew) {
            FoundFile file;
            file.name = h.fileName;
            file.fileCrc = h.fileCrcText;
            file.digest = h.fileDigest;
            file.needed = h.needed;
            file.total = h.total;
            session.files.push_back(std::move(file));
        }
        session.files[where->second].pieces.push_back(seen.get());
    }
}

// The intact pieces of a file, one per piece number, lowest first.
std::vector<const SeenPiece*> IntactPieces(const FoundFile& file) {
    std::map<int, const SeenPiece*> byNumber;
    for (const SeenPiece* seen : file.pieces) {
        if (seen->piece.status == parcelon::FoundPieceStatus::Good) byNumber.try_emplace(seen->piece.header.pieceNo, seen);
    }
    std::vector<const SeenPiece*> intact;
    for (const auto& [number, seen] : byNumber) intact.push_back(seen);
    return intact;
}

// Joins `needed` intact pieces, a slice of every piece at a time so that progress can be told,
// and keeps the bytes only when their CRC-32 is FILECRC.
void Rebuild(FoundFile& file, double& done, double all) {
    const std::vector<const SeenPiece*> intact = IntactPieces(file);
    if (static_cast<int>(intact.size()) < file.needed) {
        file.verdict = "too few";
        file.message = std::to_string(intact.size()) + " intact of the " + std::to_string(file.needed) + " pieces needed";
        return;
    }
    const int n = file.needed;
    parcelon::ParcelonJoin join(n, new parcelon::ByteQueue);
    std::vector<std::unique_ptr<parcelon::Interface>> endpoints;
    for (int i = 0; i < n; ++i) endpoints.push_back(join.TakeInterface(i));
    constexpr std::size_t SLICE = 1 << 20;
    std::vector<byte> bytes;
    std::size_t longest = 0;
    for (int i = 0; i < n; ++i) longest = std::max(longest, intact[i]->piece.data.size());
    for (std::size_t offset = 0; offset < longest; offset += SLICE) {
        for (int i = 0; i < n; ++i) {
            const std::vector<byte>& data = intact[i]->piece.data;
            if (offset >= data.size()) continue;
            const std::size_t length = std::min(SLICE, data.size() - offset);
            parcelon::PutAll(*endpoints[i], std::span(data).subspan(offset, length));
            done += static_cast<double>(length);
        }
        const std::vector<byte> out = parcelon::TakeAll(join);
        bytes.insert(bytes.end(), out.begin(), out.end());
        ReportProgress("rebuild", done, all);
    }
    for (auto& endpoint : endpoints) endpoint->Finish();
    const std::vector<byte> rest = parcelon::TakeAll(join);
    bytes.insert(bytes.end(), rest.begin(), rest.end());
    parcelon::CRC32 crc;
    const std::vector<byte> digest = parcelon::DigestOf(crc, bytes);
    if (!join.Complete() || !std::equal(digest.begin(), digest.end(), file.digest.begin(), file.digest.end())) {
        file.verdict = "wrong";
        file.message = "the rebuilt bytes do not match FILECRC";
        return;
    }
    file.verdict = "rebuilt";
    file.bytes = std::move(bytes);
}

std::string Report(const RebuildSession& session) {
    std::string out = "{\"files\":[";
    for (std::size_t f = 0; f < session.files.size(); ++f) {
        const FoundFile& file = session.files[f];
        if (f) out += ',';
        out += "{\"name\":" + Json(file.name) + ",\"saveAs\":" + Json(parcelon::BaseName(file.name)) + ",\"fileCrc\":" + Json(file.fileCrc) +
               ",\"needed\":" + std::to_string(file.needed) + ",\"total\":" + std::to_string(file.total) +
               ",\"verdict\":" + Json(file.verdict) + ",\"message\":" + Json(file.message) +
               ",\"size\":" + std::to_string(file.bytes.size()) + ",\"pieces\":[";
        for (std::size_t p = 0; p < file.pieces.size(); ++p) {
            const SeenPiece& seen = *file.pieces[p];
            if (p) out += ',';
            out += "{\"number\":" + std::to_string(seen.piece.header.pieceNo) + ",\"state\":" +
                   Json(StatusName(seen.piece.status)) + ",\"reason\":" + Json(seen.piece.reason) +
                   ",\"source\":" + Json(seen.source) + "}";
        }
        out += "]}";
    }
    out += "],\"unread\":[";
    bool first = true;
    for (const auto& seen : session.seen) {
        if (seen->piece.headerRead) continue;
        if (!first) out += ',';
        first = false;
        out += "{\"state\":" + Json(StatusName(seen->piece.status)) + ",\"reason\":" + Json(seen->piece.reason) +
               ",\"source\":" + Json(seen->source) + "}";
    }
    return out + "]}";
}

std::string_view View(const char* data, std::size_t length) { return {data, length}; }

}  // namespace

extern "C" {

// Splits length bytes named name into total pieces, any needed of which rebuild them. Returns the
// result, which holds the pieces or an error; free it with pw_split_free.
EMSCRIPTEN_KEEPALIVE SplitResult* pw_split(const byte* data, std::size_t length, const char* name, int needed, int total) {
    auto result = std::make_unique<SplitResult>();
    try {
        const std::string baseName = parcelon::BaseName(name);
        result->texts = parcelon::PieceTexts(std::span(data, length), {baseName, needed, total});
        const std::string prefix = parcelon::PieceNamePrefix(baseName);
        for (int number = 1; number <= total; ++number) result->names.push_back(parcelon::PieceName(prefix, number));
    } catch (const std::exception& e) {
        result->error = e.what();
    }
    return result.release();
}
EMSCRIPTEN_KEEPALIVE const char* pw_split_error(const SplitResult* result) { return result->error.c_str(); }
EMSCRIPTEN_KEEPALIVE int pw_split_count(const SplitResult* result) { return static_cast<int>(result->texts.size()); }
EMSCRIPTEN_KEEPALIVE const char* pw_split_name(const SplitResult* result, int i) { return result->names[i].c_str(); }
EMSCRIPTEN_KEEPALIVE const char* pw_split_piece(const SplitResult* result, int i) { return result->texts[i].data(); }
EMSCRIPTEN_KEEPALIVE std::size_t pw_split_piece_length(const SplitResult* result, int i) { return result->texts[i].size(); }
EMSCRIPTEN_KEEPALIVE void pw_split_free(SplitResult* result) { delete result; }

EMSCRIPTEN_KEEPALIVE RebuildSession* pw_rebuild_begin() { return new RebuildSession; }

// Reads the pieces in one input (a piece file, a mail, any text); returns how many were found, or
// -1 when it could not be read.
EMSCRIPTEN_KEEPALIVE int pw_rebuild_add(RebuildSession* session, const char* text, std::size_t length, const char* source) {
    try {
        std::vector<parcelon::FoundPiece> found = parcelon::ReadPieces(View(text, length));
        for (parcelon::FoundPiece& piece : found) {
            session->seen.push_back(std::make_unique<SeenPiece>(SeenPiece{std::move(piece), source}));
        }
        return static_cast<int>(found.size());
    } catch (const std::exception& e) {
        session->report = e.what();
        return -1;
    }
}

// Groups the pieces read by file, rebuilds every file that has enough intact pieces and returns the
// report as JSON.
EMSCRIPTEN_KEEPALIVE const char* pw_rebuild_finish(RebuildSession* session) {
    GroupByFile(*session);
    double all = 0;
    for (const FoundFile& file : session->files) {
        const std::vector<const SeenPiece*> intact = IntactPieces(file);
        for (int i = 0; i < std::min<int>(file.needed, static_cast<int>(intact.size())); ++i) {
            all += static_cast<double>(intact[i]->piece.data.size());
        }
    }
    double done = 0;
    for (FoundFile& file : session->files) {
        try {
            Rebuild(file, done, all);
        } catch (const std::exception& e) {
            file.verdict = "wrong";
            file.message = e.what();
        }
    }
    session->report = Report(*session);
    return session->report.c_str();
}

EMSCRIPTEN_KEEPALIVE const byte* pw_file_data(const RebuildSession* session, int file) { return session->files[file].bytes.data(); }
EMSCRIPTEN_KEEPALIVE std::size_t pw_file_length(const RebuildSession* session, int file) { return session->files[file].bytes.size(); }

// Makes again the pieces of a rebuilt file that none of the inputs held intact; returns how many.
EMSCRIPTEN_KEEPALIVE int pw_restore(RebuildSession* session, int fileIndex) {
    session->restored.clear();
    session->restoredNames.clear();
    const FoundFile& file = session->files[fileIndex];
    if (file.verdict != "rebuilt") return 0;
    std::vector<bool> have(static_cast<std::size_t>(file.total) + 1, false);
    for (const SeenPiece* seen : IntactPieces(file)) have[seen->piece.header.pieceNo] = true;
    std::vector<std::string> texts = parcelon::PieceTexts(file.bytes, {file.name, file.needed, file.total});
    const std::string prefix = parcelon::PieceNamePrefix(parcelon::BaseName(file.name));
    for (int number = 1; number <= file.total; ++number) {
        if (have[number]) continue;
        session->restored.push_back(std::move(texts[number - 1]));
        session->restoredNames.push_back(parcelon::PieceName(prefix, number));
    }
    return static_cast<int>(session->restored.size());
}
EMSCRIPTEN_KEEPALIVE const char* pw_restored_name(const RebuildSession* session, int i) { return session->restoredNames[i].c_str(); }
EMSCRIPTEN_KEEPALIVE const char* pw_restored_piece(const RebuildSession* session, int i) { return session->restored[i].data(); }
EMSCRIPTEN_KEEPALIVE std::size_t pw_restored_length(const RebuildSession* session, int i) { return session->restored[i].size(); }
EMSCRIPTEN_KEEPALIVE void pw_rebuild_free(RebuildSession* session) { delete session; }

}  // extern "C"
