// SPDX-License-Identifier: MIT
// Fuzz target: unparcelon's reading of piece files. The input is written as one or two piece files,
// checked, grouped and, when the checks let it, rebuilt in test mode, so the body reader, the
// Base64 decoder and the join see what passed the checks.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "parcelon/piece/PieceCheck.h"
#include "parcelon/piece/PieceGroups.h"
#include "app/RebuildFile.h"
#include "app/RunReport.h"
#include "parcelon/codec/Base64Decoder.h"
#include "parcelon/codec/HexEncoder.h"
#include "parcelon/piece/PieceChecksum.h"
#include "parcelon/piece/PieceFormat.h"
#include "parcelon/piece/PieceHeader.h"

namespace {

using parcelon::byte;
using parcelon::word16;

std::string scratchDir, pieceFiles[2];

void RemoveScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(scratchDir, ignored);
}

void WriteAll(const std::string& path, std::string_view content) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (!content.empty() && std::fwrite(content.data(), 1, content.size(), f) != content.size()) std::abort();
    std::fclose(f);
}

std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = text.find('\n', start);
        const std::size_t stop = end == std::string_view::npos ? text.size() : end;
        std::string line(text.substr(start, stop - start));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return lines;
}

// Rewrites the PIECECRC field to the checksum of the body as written, so that mutations of the body
// and of the counts reach the checks behind the checksum instead of stopping at it.
std::string WithRepairedChecksum(std::string_view text) {
    std::vector<std::string> lines = SplitLines(text);
    if (lines.size() < 5) return std::string(text);
    const std::string header[4] = {lines[0], lines[1], lines[2], lines[3]};
    parcelon::PieceHeader fields;
    parcelon::ParsePieceHeader(header, fields);
    if (fields.fileCrcText.empty()) return std::string(text);

    parcelon::PieceChecksum checksum(fields.fileDigest, fields.needed);
    parcelon::Base64Decoder decoder;
    for (std::size_t i = 4; i < lines.size() && lines[i] != parcelon::PIECE_END_LINE; ++i)
        decoder.PutBytes(reinterpret_cast<const byte*>(lines[i].data()),
                         static_cast<word16>(std::min<std::size_t>(lines[i].size(), 65535)));
    decoder.Finish();
    byte chunk[1024];
    for (word16 n; (n = decoder.TakeBytes(chunk, sizeof chunk)) != 0;) checksum.Update(chunk, n);
    const parcelon::PieceChecksum::DigestBytes digest = checksum.Digest();

    lines[3] = std::string(parcelon::FILECRC_LABEL) + parcelon::ChecksumFields(fields.fileCrcText, parcelon::UpperHex(digest));
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) out += lines[i] + (i + 1 < lines.size() ? std::string(parcelon::CRLF) : "");
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char dir[] = "/tmp/parcelon-fuzz-XXXXXX";
    if (!::mkdtemp(dir)) std::abort();
    scratchDir = dir;
    std::atexit(RemoveScratchDir);
    pieceFiles[0] = scratchDir + "/piece.001";
    pieceFiles[1] = scratchDir + "/piece.002";
    std::cout.setstate(std::ios::badbit);  // the rebuild's messages are not what is tested
    std::cerr.setstate(std::ios::badbit);
    return 0;
}

// Byte 0 holds the options: bit 0 repairs PIECECRC first, bit 1 names the first piece twice, bit 2
// makes two piece files of the text, cut after its first end line, so that pieces of a file that
// needs two of them reach the join together.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const byte flags = data[0];
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string_view parts[2] = {text, {}};
    const std::string endLine = std::string(parcelon::PIECE_END_LINE) + std::string(parcelon::CRLF);
    if (const std::size_t cut = text.find(endLine); flags & 4 && cut != std::string_view::npos) {
        parts[0] = text.substr(0, cut + endLine.size());
        parts[1] = text.substr(cut + endLine.size());
    }
    const int files = flags & 4 ? 2 : 1;
    std::vector<parcelon::PieceCheck> checks;
    for (int i = 0; i < files; ++i) {
        WriteAll(pieceFiles[i], flags & 1 ? WithRepairedChecksum(parts[i]) : std::string(parts[i]));
        checks.push_back(parcelon::CheckPiece(pieceFiles[i]));
    }
    if (flags & 2) checks.push_back(parcelon::CheckPiece(pieceFiles[0]));
    for (const parcelon::PieceCheck& check : checks)
        if (check.status == parcelon::PieceStatus::Good && check.header.pieceNo > check.header.total) std::abort();
    std::vector<parcelon::PieceGroup> groups = parcelon::GroupPieces(checks);
    parcelon::RebuildOptions options;
    options.testOnly = true;
    options.quiet = true;  // progress lines would only slow the fuzzer down
    std::ostringstream out, err;
    parcelon::RunReport report(out, err);
    report.ShowErrorsOnly();
    for (const parcelon::PieceGroup& group : groups) parcelon::RebuildGroup(group, options, report);
    return 0;
}
