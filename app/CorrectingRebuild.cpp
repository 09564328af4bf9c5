// SPDX-License-Identifier: MIT
// The error-correcting rebuild: rows gathered by the pieces they use and decoded in batches.
#include "parcelon/app/CorrectingRebuild.h"

#include <algorithm>
#include <map>
#include <memory>

#include "parcelon/app/OutputTally.h"
#include "parcelon/codec/Base64Decoder.h"
#include "parcelon/piece/LineReader.h"
#include "parcelon/piece/PieceBodyScanner.h"
#include "parcelon/piece/PieceFormat.h"
#include "parcelon/share/RowBatchDecoder.h"
#include "parcelon/share/SymbolDecoder.h"

namespace parcelon {
namespace {

// The shape every piece of the file has: its number of body lines and the length of the last one.
struct BodyShape {
    std::uint64_t lines = 0;
    std::size_t lastLength = 0;
};

// Passes over the start line and the header; false when the text ends first.
bool SkipHeader(LineReader& reader) {
    std::string_view line;
    for (int i = 0; i < HEADER_LINES; ++i)
        if (!reader.Next(line)) return false;
    return true;
}

bool IsBodyLine(const BodyEvent& event) { return event.kind == BodyEventKind::Line || event.kind == BodyEventKind::BadLine; }

// Every line up to the end line or the end of the text counts, whatever it holds.
BodyShape ShapeOf(const PieceText& text) {
    LineReader reader(text);
    BodyShape shape;
    if (!SkipHeader(reader)) return shape;
    PieceBodyScanner scanner(reader);
    for (BodyEvent event; IsBodyLine(event = scanner.Next());) {
        ++shape.lines;
        shape.lastLength = event.line.size();
    }
    return shape;
}

// The shape most candidates share, intact pieces counting first.
BodyShape CommonShape(const std::vector<const PieceCheck*>& candidates, const std::vector<BodyShape>& shapes) {
    std::map<std::pair<std::uint64_t, std::size_t>, int> votes;
    for (std::size_t i = 0; i < candidates.size(); ++i)
        votes[{shapes[i].lines, shapes[i].lastLength}] += candidates[i]->status == PieceStatus::Good ? 1000 : 1;
    const auto best = std::max_element(votes.begin(), votes.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    return best == votes.end() ? BodyShape{} : BodyShape{best->first.first, best->first.second};
}

// Reads one piece's body line by line and tells, for each line, its bytes or that it is erased.
// Owns its reader.
class PieceLineSource {
public:
    PieceLineSource(const PieceCheck& piece, const BodyShape& shape)
        : reader(piece.text), scanner(reader), shape(shape), aligned(SkipHeader(reader)) {}

    // Reads body line `index` (they are read in order) into bytes; returns false when it is erased.
    bool NextLine(std::uint64_t index, std::vector<byte>& bytes) {
        const BodyEvent event = aligned ? scanner.Next() : BodyEvent{};
        if (!IsBodyLine(event)) {
            aligned = false;  // missing lines, or lines that no longer match the others'
            return false;
        }
        // The shape the pieces share tells which line is the last, so the scanner's fault for a line
        // after a short one does not count here: that line is judged on its own.
        const std::string_view line = event.line;
        const bool last = index + 1 == shape.lines;
        const std::size_t wanted = last ? shape.lastLength : BASE64_LINE_LENGTH;
        if (event.fault == LineFault::TooLong || line.size() != wanted || event.fault == LineFault::NotBase64 ||
            (!last && line.back() == '=')) {
            if (line.size() != wanted && !mayRealign) aligned = false;
            return false;
        }
        decoder.PutBytes(reinterpret_cast<const byte*>(line.data()), static_cast<word16>(line.size()));
        decoder.Finish();  // a line holds whole groups, so this only completes a padded last group
        bytes.resize(decoder.PendingCount());
        decoder.TakeBytes(bytes.data(), static_cast<word16>(bytes.size()));
        return bytes.size() == (last ? bytes.size() : FULL_LINE_DATA);
    }

    // A piece with as many lines as the others keeps its line alignment through damaged lines.
    void SetLineCountMatches(bool matches) { mayRealign = matches; }

private:
    LineReader reader;
    PieceBodyScanner scanner;  // over reader
    BodyShape shape;
    Base64Decoder decoder;
    bool aligned;
    bool mayRealign = true;
};

// Decoders for the sets of positions met so far; the set present changes only where damage starts
// or ends, so a few decoders serve a whole file.
class DecoderCache {
public:
    explicit DecoderCache(int needed) : needed(needed) {}
    RowBatchDecoder& For(const std::vector<word16>& positions) {
        auto it = decoders.find(positions);
        if (it != decoders.end()) return *it->second;
        if (decoders.size() > 256) decoders.clear();
        auto decoder = std::make_unique<RowBatchDecoder>(needed, positions.data(), static_cast<int>(positions.size()));
        return *decoders.emplace(positions, std::move(decoder)).first->second;
    }

private:
    int needed;
    std::map<std::vector<word16>, std::unique_ptr<RowBatchDecoder>> decoders;
};

// Decoded rows into the output: the first `needed` coefficients of each row's polynomial are the
// stream's next symbols. Owns the output from construction on and finishes it.
class RowSymbolOutput {
public:
    RowSymbolOutput(int needed, BufferedTransformation* output) : needed(needed), output(output) {}
    void PutRows(const word16* coefficients, std::size_t rows) {
        if (rows != 0) decoder.Put(coefficients, rows * static_cast<std::size_t>(needed), *output, DefaultKernel());
    }
    void Finish() { output->Finish(); }
    bool Complete() const { return decoder.Complete(); }

private:
    int needed;
    std::unique_ptr<BufferedTransformation> output;
    SymbolDecoder decoder;
};

void AddFailedRange(CorrectionResult& result, std::uint64_t first, std::uint64_t last) {
    if (!result.failedBytes.empty() && result.failedBytes.back().second + 1 >= first)
        result.failedBytes.back().second = std::max(result.failedBytes.back().second, last);
    else
        result.failedBytes.emplace_back(first, last);
}

// Rows that use the same pieces, gathered while those stay the same and decoded a batch at a time,
// their symbols put out in row order; the damage each row shows is counted into the result.
class RowCorrector {
public:
    RowCorrector(const std::vector<const PieceCheck*>& candidates, int needed, RowSymbolOutput& feed,
                 CorrectionResult& result, const OutputTally& written)
        : candidates(candidates), needed(needed), feed(feed), result(result), written(written), decoders(needed),
          values(candidates.size() * CAPACITY) {}

    // The next `count` rows: words at, at + 2, ... (high byte first) of the line bytes of each piece
    // in `used`.
    void Add(const std::vector<std::size_t>& used, const std::vector<std::vector<byte>>& lineBytes, std::size_t at,
             std::size_t count) {
        while (count != 0) {
            if (rows == CAPACITY || used != pieces) {
                Flush();
                pieces = used;
            }
            const std::size_t taken = std::min(count, CAPACITY - rows);
            for (std::size_t i = 0; i < used.size(); ++i) {
                const byte* from = lineBytes[used[i]].data() + at;
                word16* to = &values[i * CAPACITY + rows];
                for (std::size_t r = 0; r < taken; ++r) to[r] = static_cast<word16>(from[2 * r] << 8 | from[2 * r + 1]);
            }
            rows += taken;
            at += 2 * taken;
            count -= taken;
        }
    }

    // Decodes the rows gathered and puts them out; a failed row goes on as zeros, so later failures
    // are found too, and names the bytes it covers.
    void Flush() {
        if (rows == 0) return;
        positions.clear();
        for (const std::size_t p : pieces) positions.push_back(static_cast<word16>(candidates[p]->header.pieceNo));
        const std::size_t m = static_cast<std::size_t>(needed);
        coefficients.resize(rows * m);
        results.resize(rows);
        decoders.For(positions).Decode(values.data(), CAPACITY, rows, coefficients.data(), results.data());
        std::size_t runStart = 0;
        for (std::size_t g = 0; g < rows; ++g) {
            for (const int wrong : results[g].wrong) ++result.pieces[pieces[static_cast<std::size_t>(wrong)]].correctedRows;
            if (results[g].status != RowDecoder::Status::Failed) continue;
            feed.PutRows(coefficients.data() + runStart * m, g - runStart);
            const std::uint64_t before = written.length;
            feed.PutRows(coefficients.data() + g * m, 1);
            const std::uint64_t after = written.length;
            AddFailedRange(result, before, after > before ? after - 1 : before);
            runStart = g + 1;
        }
        feed.PutRows(coefficients.data() + runStart * m, rows - runStart);
        rows = 0;
    }

private:
    static constexpr std::size_t CAPACITY = 1024;

    const std::vector<const PieceCheck*>& candidates;
    int needed;
    RowSymbolOutput& feed;
    CorrectionResult& result;
    const OutputTally& written;
    DecoderCache decoders;
    std::vector<std::size_t> pieces;  // the candidates the gathered rows use
    // Value i of gathered row g, from candidate pieces[i], at values[i * CAPACITY + g].
    std::vector<word16> values;
    std::size_t rows = 0;
    std::vector<word16> positions, coefficients;
    std::vector<RowDecoder::Result> results;
};

}  // namespace

std::vector<const PieceCheck*> CorrectionCandidates(const PieceGroup& group) {
    std::map<int, const PieceCheck*> byNumber;
    for (const PieceCheck* piece : group.good) byNumber.emplace(piece->header.pieceNo, piece);
    for (const PieceCheck* piece : group.pieces)
        if (piece->status != PieceStatus::Duplicate) byNumber.emplace(piece->header.pieceNo, piece);
    std::vector<const PieceCheck*> candidates;
    for (const auto& [number, piece] : byNumber) candidates.push_back(piece);
    return candidates;
}

CorrectionResult CorrectAndJoin(const PieceGroup& group, const std::vector<const PieceCheck*>& candidates,
                                BufferedTransformation* output, const OutputTally& written) {
    const int needed = group.header.needed;
    std::vector<BodyShape> shapes;
    for (const PieceCheck* piece : candidates) shapes.push_back(ShapeOf(piece->text));
    const BodyShape shape = CommonShape(candidates, shapes);
    CorrectionResult result;
    std::vector<std::unique_ptr<PieceLineSource>> sources;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        result.pieces.push_back({candidates[i]});
        sources.push_back(std::make_unique<PieceLineSource>(*candidates[i], shape));
        sources.back()->SetLineCountMatches(shapes[i].lines == shape.lines);
    }
    RowSymbolOutput feed(needed, output);
    RowCorrector corrector(candidates, needed, feed, result, written);
    const std::size_t k = candidates.size();
    std::vector<std::vector<byte>> lineBytes(k);
    std::vector<bool> present(k);
    std::vector<std::size_t> usedPieces;

    for (std::uint64_t lineIndex = 0; lineIndex < shape.lines; ++lineIndex) {
        std::size_t lineLength = 0;
        for (std::size_t p = 0; p < k; ++p) {
            present[p] = sources[p]->NextLine(lineIndex, lineBytes[p]);
            if (present[p]) lineLength = std::max(lineLength, lineBytes[p].size());
        }
        if (lineLength == 0)  // no piece could read this line: its length follows from the shape
            lineLength = lineIndex + 1 == shape.lines ? shape.lastLength / 4 * 3 : FULL_LINE_DATA;
        // Line 0 begins with the stream header; every row is one 16-bit word of every piece.
        const std::size_t firstByte = lineIndex == 0 ? STREAM_HEADER_SIZE : 0;
        // The rows every present piece holds use the same pieces, and go in together.
        usedPieces.clear();
        std::size_t shared = lineLength;
        for (std::size_t p = 0; p < k; ++p) {
            if (!present[p]) continue;
            usedPieces.push_back(p);
            shared = std::min(shared, lineBytes[p].size());
        }
        const std::size_t sharedRows = shared > firstByte ? (shared - firstByte) / 2 : 0;
        for (std::size_t p = 0; p < k; ++p)
            if (!present[p]) result.pieces[p].erasedRows += sharedRows;
        corrector.Add(usedPieces, lineBytes, firstByte, sharedRows);
        for (std::size_t at = firstByte + 2 * sharedRows; at + 1 < lineLength; at += 2) {
            usedPieces.clear();
            for (std::size_t p = 0; p < k; ++p) {
                if (!present[p] || lineBytes[p].size() < at + 2)
                    ++result.pieces[p].erasedRows;
                else
                    usedPieces.push_back(p);
            }
            corrector.Add(usedPieces, lineBytes, at, 1);
        }
    }
    corrector.Flush();
    feed.Finish();
    result.complete = feed.Complete();
    return result;
}

}  // namespace parcelon
