// SPDX-License-Identifier: MIT
// The error-correcting rebuild: the rows of a block of lines decoded in one batch, erasures and all.
#include "parcelon/piece/CorrectingRebuild.h"

#include <algorithm>
#include <map>
#include <memory>

#include "parcelon/piece/OutputTally.h"
#include "parcelon/codec/Base64Decoder.h"
#include "parcelon/kernels/KernelTable.h"
#include "parcelon/piece/LineReader.h"
#include "parcelon/piece/OcrLineRepair.h"
#include "parcelon/piece/PieceBodyScanner.h"
#include "parcelon/piece/PieceFormat.h"
#include "parcelon/share/RowBatchDecoder.h"
#include "parcelon/share/SymbolDecoder.h"
#include "parcelon/share/Workers.h"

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

// Every line up to the end line or the end of the text counts, whatever it holds. A full check of
// the piece counted them already.
BodyShape ShapeOf(const PieceCheck& piece) {
    if (piece.bodyCounted) return {piece.bodyLines, piece.lastLineLength};
    LineReader reader(piece.text);
    BodyShape shape;
    if (!SkipHeader(reader)) return shape;
    PieceBodyScanner scanner(reader);
    for (BodyEvent event; IsBodyLine(event = scanner.Next());) {
        ++shape.lines;
        shape.lastLength = event.line.size();
    }
    return shape;
}

// The shape most candidates share, intact pieces counting first. A last line of whole Base64 groups
// (a multiple of 4 characters) wins over any other, which no piece has: where OCR added a character
// to many last lines, the vote would otherwise go to a length that no line can be read at.
BodyShape CommonShape(const std::vector<const PieceCheck*>& candidates, const std::vector<BodyShape>& shapes) {
    std::map<std::pair<std::uint64_t, std::size_t>, int> votes;
    for (std::size_t i = 0; i < candidates.size(); ++i)
        votes[{shapes[i].lines, shapes[i].lastLength}] += candidates[i]->status == PieceStatus::Good ? 1000 : 1;
    const auto standing = [](const auto& vote) { return std::pair{vote.first.second % 4 == 0, vote.second}; };
    const auto best = std::max_element(votes.begin(), votes.end(),
                                       [&](const auto& a, const auto& b) { return standing(a) < standing(b); });
    return best == votes.end() ? BodyShape{} : BodyShape{best->first.first, best->first.second};
}

// The lines the rows are read in at a time: 64 lines hold 1,728 rows, a batch as long as the
// plain join's at 140 pieces.
constexpr std::size_t BLOCK_LINES = 64;
constexpr std::size_t BLOCK_BYTES = BLOCK_LINES * FULL_LINE_DATA;
constexpr std::size_t BLOCK_ROWS = BLOCK_BYTES / 2;

// Reads one piece's body a block of lines at a time and tells, for each line, its bytes or that it
// is erased. Full lines are decoded in bulk straight from the reader's buffer. Owns its reader;
// given repaired lines (borrowed), it hands those out instead.
class PieceLineSource {
public:
    PieceLineSource(const PieceCheck& piece, const BodyShape& shape, const std::vector<RepairedLine>* repaired = nullptr)
        : reader(piece.text), scanner(reader), shape(shape), aligned(SkipHeader(reader)), repaired(repaired) {}

    // Reads body lines first .. first + lines - 1 (they are read in order): line l's bytes go to
    // out + l * FULL_LINE_DATA and their count to have[l], 0 for an erased line; erasedWords[l] has a
    // bit set for each 16-bit word of a line held that could not be read all the same.
    void ReadLines(std::uint64_t first, std::size_t lines, byte* out, std::size_t* have, std::uint32_t* erasedWords) {
        std::fill_n(erasedWords, lines, 0);
        if (repaired) return ReadRepaired(first, lines, out, have, erasedWords);
        for (std::size_t l = 0; l < lines;) {
            const std::uint64_t index = first + l;
            if (!aligned) {
                have[l++] = 0;
                continue;
            }
            // The last line is judged on its own: it may be short or padded.
            const std::size_t bulk = index + 1 < shape.lines ? static_cast<std::size_t>(std::min<std::uint64_t>(lines - l, shape.lines - 1 - index)) : 0;
            const BodyEvent event = scanner.Next({out + l * FULL_LINE_DATA, bulk, FullLineRoom::Form::Data});
            if (event.kind == BodyEventKind::FullLines) {
                std::fill_n(have + l, event.lines, FULL_LINE_DATA);
                l += event.lines;
                continue;
            }
            have[l] = Judge(event, index, out + l * FULL_LINE_DATA);
            ++l;
        }
    }

    // A piece with as many lines as the others keeps its line alignment through damaged lines.
    void SetLineCountMatches(bool matches) { mayRealign = matches; }

private:
    void ReadRepaired(std::uint64_t first, std::size_t lines, byte* out, std::size_t* have, std::uint32_t* erasedWords) {
        for (std::size_t l = 0; l < lines; ++l) {
            const RepairedLine& line = (*repaired)[static_cast<std::size_t>(first + l)];
            std::copy(line.bytes.begin(), line.bytes.end(), out + l * FULL_LINE_DATA);
            have[l] = line.length;
            erasedWords[l] = line.erasedWords;
        }
    }

    // The bytes of body line `index`, one not taken in bulk, into out; their count, or 0 when erased.
    std::size_t Judge(const BodyEvent& event, std::uint64_t index, byte* out) {
        if (!IsBodyLine(event)) {
            aligned = false;  // missing lines, or lines that no longer match the others'
            return 0;
        }
        // The shape the pieces share tells which line is the last, so the scanner's fault for a line
        // after a short one does not count here: that line is judged on its own.
        const std::string_view line = event.line;
        const bool last = index + 1 == shape.lines;
        const std::size_t wanted = last ? shape.lastLength : BASE64_LINE_LENGTH;
        if (event.fault == LineFault::TooLong || line.size() != wanted || event.fault == LineFault::NotBase64 ||
            (!last && line.back() == '=')) {
            if (line.size() != wanted && !mayRealign) aligned = false;
            return 0;
        }
        decoder.PutBytes(reinterpret_cast<const byte*>(line.data()), static_cast<word16>(line.size()));
        decoder.Finish();  // a line holds whole groups, so this only completes a padded last group
        const std::size_t count = decoder.PendingCount();
        decoder.TakeBytes(out, static_cast<word16>(count));
        return last || count == FULL_LINE_DATA ? count : 0;
    }

    LineReader reader;
    PieceBodyScanner scanner;  // over reader
    BodyShape shape;
    Base64Decoder decoder;
    bool aligned;
    bool mayRealign = true;
    const std::vector<RepairedLine>* repaired;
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

// The rows of a block of lines of every candidate, decoded in one batch by one decoder over all the
// candidates, each row with the pieces that could not be read there erased, and put out in row
// order; the damage each row shows is counted into the result. Owns the decoder, the buffers of a
// block; borrows the rest, and the pool the decoder shares its work over when there is one.
class BlockCorrector {
public:
    BlockCorrector(const std::vector<const PieceCheck*>& candidates, int needed, RowSymbolOutput& feed,
                   CorrectionResult& result, const OutputTally& written, WorkerPool* pool)
        : pieces(candidates.size()),
          needed(needed),
          feed(feed),
          result(result),
          written(written),
          decoder(std::make_unique<RowBatchDecoder>(needed, PositionsOf(candidates).data(), static_cast<int>(candidates.size()))),
          bytes(pieces * BLOCK_BYTES),
          have(pieces * BLOCK_LINES),
          erasedWords(pieces * BLOCK_LINES),
          values(pieces * BLOCK_ROWS),
          coefficients(BLOCK_ROWS * static_cast<std::size_t>(needed)),
          results(BLOCK_ROWS),
          workers(pool && pool->Threads() > 1 ? pool : nullptr) {}

    // Reads body lines first .. first + lines - 1 of every source, the body's last line among them
    // when last, and decodes and puts out their rows.
    void Correct(const std::vector<std::unique_ptr<PieceLineSource>>& sources, std::uint64_t first, std::size_t lines,
                 std::size_t lastLineBytes) {
        for (std::size_t p = 0; p < pieces; ++p) sources[p]->ReadLines(first, lines, Bytes(p), Have(p), ErasedWords(p));
        // Line 0 begins with the stream header; every row is one 16-bit word of every piece.
        const std::size_t base = first == 0 ? STREAM_HEADER_SIZE : 0;
        std::vector<std::size_t> lengths(lines, FULL_LINE_DATA);  // every line but a body's last is full
        std::size_t longest = 0;
        for (std::size_t p = 0; p < pieces; ++p) longest = std::max(longest, Have(p)[lines - 1]);
        lengths[lines - 1] = longest != 0 ? longest : lastLineBytes;  // from the shape when no piece could read it
        const std::size_t blockBytes = FULL_LINE_DATA * (lines - 1) + lengths[lines - 1];
        const std::size_t rows = blockBytes > base ? (blockBytes - base) / 2 : 0;
        const KernelTable& table = Kernels(DefaultKernel());
        for (std::size_t p = 0; p < pieces; ++p) {
            byte* const from = Bytes(p);
            const std::size_t* const got = Have(p);
            for (std::size_t l = 0; l < lines; ++l)
                if (got[l] < FULL_LINE_DATA) std::fill(from + l * FULL_LINE_DATA + got[l], from + (l + 1) * FULL_LINE_DATA, byte{0});
            table.wordsFromHighFirst(from + base, rows, values.data() + p * BLOCK_ROWS);
        }
        runs.clear();
        for (std::size_t l = 0; l < lines; ++l) AddLineRuns(l, lengths[l], base, rows);
        decoder->Decode(values.data(), BLOCK_ROWS, runs, coefficients.data(), results.data(), workers);
        PutOut(rows);
    }

private:
    static std::vector<word16> PositionsOf(const std::vector<const PieceCheck*>& candidates) {
        std::vector<word16> positions;
        for (const PieceCheck* piece : candidates) positions.push_back(static_cast<word16>(piece->header.pieceNo));
        return positions;
    }
    byte* Bytes(std::size_t p) { return bytes.data() + p * BLOCK_BYTES; }
    std::size_t* Have(std::size_t p) { return have.data() + p * BLOCK_LINES; }
    std::uint32_t* ErasedWords(std::size_t p) { return erasedWords.data() + p * BLOCK_LINES; }

    // The runs of the rows of line l, `length` bytes long: a row is erased in every piece that holds
    // fewer of the line's bytes than reach to its end.
    void AddLineRuns(std::size_t l, std::size_t length, std::size_t base, std::size_t rows) {
        const std::size_t start = l * FULL_LINE_DATA;
        if (start + length <= base) return;  // a body too short to hold a row
        std::size_t row = (std::max(start, base) - base) / 2;
        const std::size_t end = std::min(rows, (start + length - base) / 2);
        bool wordsErased = false;
        for (std::size_t p = 0; p < pieces; ++p) wordsErased |= erasedWords[p * BLOCK_LINES + l] != 0;
        if (wordsErased) return AddWordRuns(l, row, end, base);
        while (row < end) {
            // The row's word ends at byte wordEnd of the line; the set erased stays the same up to
            // the first piece that holds more than wordEnd bytes but not all of the line's.
            const std::size_t wordEnd = base + 2 * row + 2 - start;
            std::size_t until = end;
            erased.clear();
            for (std::size_t p = 0; p < pieces; ++p) {
                const std::size_t got = have[p * BLOCK_LINES + l];
                if (got < wordEnd)
                    erased.push_back(static_cast<int>(p));
                else if (got < length)
                    until = std::min(until, (start + got - base) / 2);
            }
            until = std::max(until, row + 1);
            AddRun(until - row);
            row = until;
        }
    }

    // The rows row .. end - 1 of line l one at a time, where some piece holds words it could not read.
    void AddWordRuns(std::size_t l, std::size_t row, std::size_t end, std::size_t base) {
        const std::size_t start = l * FULL_LINE_DATA;
        for (; row < end; ++row) {
            const std::size_t wordEnd = base + 2 * row + 2 - start;  // the row's word is bytes wordEnd - 2, wordEnd - 1
            erased.clear();
            for (std::size_t p = 0; p < pieces; ++p)
                if (have[p * BLOCK_LINES + l] < wordEnd || (erasedWords[p * BLOCK_LINES + l] >> (wordEnd / 2 - 1) & 1) != 0)
                    erased.push_back(static_cast<int>(p));
            AddRun(1);
        }
    }

    void AddRun(std::size_t rows) {
        for (const int p : erased) result.pieces[static_cast<std::size_t>(p)].erasedRows += rows;
        std::shared_ptr<const RowBatchDecoder::Erasures> set = erased.empty() ? nullptr : decoder->Erase(erased);
        if (!runs.empty() && runs.back().erased == set)
            runs.back().rows += rows;
        else
            runs.push_back({rows, std::move(set)});
    }

    // Puts the decoded rows out; a failed row goes on as zeros, so later failures are found too,
    // and names the bytes it covers.
    void PutOut(std::size_t rows) {
        const std::size_t m = static_cast<std::size_t>(needed);
        std::size_t runStart = 0;
        for (std::size_t g = 0; g < rows; ++g) {
            for (const int wrong : results[g].wrong) ++result.pieces[static_cast<std::size_t>(wrong)].correctedRows;
            if (results[g].status != RowDecoder::Status::Failed) continue;
            feed.PutRows(coefficients.data() + runStart * m, g - runStart);
            const std::uint64_t before = written.length;
            feed.PutRows(coefficients.data() + g * m, 1);
            const std::uint64_t after = written.length;
            AddFailedRange(result, before, after > before ? after - 1 : before);
            runStart = g + 1;
        }
        feed.PutRows(coefficients.data() + runStart * m, rows - runStart);
    }

    std::size_t pieces;
    int needed;
    RowSymbolOutput& feed;
    CorrectionResult& result;
    const OutputTally& written;
    std::unique_ptr<RowBatchDecoder> decoder;  // over every candidate
    // Per piece p: the bytes of the block's lines at p * BLOCK_BYTES, how many of each line it holds
    // at p * BLOCK_LINES, its values of the block's rows at p * BLOCK_ROWS.
    std::vector<byte> bytes;
    std::vector<std::size_t> have;
    std::vector<std::uint32_t> erasedWords;  // per piece p at p * BLOCK_LINES
    std::vector<word16> values;
    std::vector<word16> coefficients;
    std::vector<RowDecoder::Result> results;
    std::vector<RowBatchDecoder::Run> runs;
    std::vector<int> erased;
    WorkerPool* workers;  // null on the calling thread alone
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
                                BufferedTransformation* output, const OutputTally& written, WorkerPool* pool) {
    const int needed = group.header.needed;
    std::vector<BodyShape> shapes;
    for (const PieceCheck* piece : candidates) shapes.push_back(ShapeOf(*piece));
    BodyShape shape = CommonShape(candidates, shapes);
    // No last line is longer than a full one: when most pieces say otherwise, their last lines are
    // erased rather than decoded past the room of a line.
    shape.lastLength = std::min(shape.lastLength, BASE64_LINE_LENGTH);
    CorrectionResult result;
    // Lines that OCR read back, where the lines as read do not decode, come repaired.
    const std::vector<std::vector<RepairedLine>> repaired = RepairOcrLines(candidates, needed, shape.lines, shape.lastLength);
    std::vector<std::unique_ptr<PieceLineSource>> sources;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        result.pieces.push_back({candidates[i]});
        sources.push_back(std::make_unique<PieceLineSource>(*candidates[i], shape, repaired.empty() ? nullptr : &repaired[i]));
        sources.back()->SetLineCountMatches(shapes[i].lines == shape.lines);
    }
    RowSymbolOutput feed(needed, output);
    if (!candidates.empty()) {
        BlockCorrector corrector(candidates, needed, feed, result, written, pool);
        for (std::uint64_t first = 0; first < shape.lines; first += BLOCK_LINES) {
            const std::size_t lines = static_cast<std::size_t>(std::min<std::uint64_t>(BLOCK_LINES, shape.lines - first));
            const bool last = first + lines == shape.lines;
            corrector.Correct(sources, first, lines, last ? shape.lastLength / 4 * 3 : FULL_LINE_DATA);
        }
    }
    feed.Finish();
    result.complete = feed.Complete();
    return result;
}

}  // namespace parcelon
