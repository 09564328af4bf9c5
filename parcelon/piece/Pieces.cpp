// SPDX-License-Identifier: MIT
// The one-call split and rebuild: the piece writer, and the finder, checks, grouping, join and
// correcting rebuild that unparcelon reads pieces with, over a store in memory.
#include "parcelon/piece/Pieces.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>

#include "parcelon/codec/CRC32.h"
#include "parcelon/codec/HexEncoder.h"
#include "parcelon/piece/CorrectingRebuild.h"
#include "parcelon/piece/OutputTally.h"
#include "parcelon/piece/PieceBodySource.h"
#include "parcelon/piece/PieceCounts.h"
#include "parcelon/piece/PieceFormat.h"
#include "parcelon/piece/PieceGroups.h"
#include "parcelon/piece/PieceLocator.h"
#include "parcelon/piece/PieceReader.h"
#include "parcelon/piece/PieceStore.h"
#include "parcelon/piece/PieceWriter.h"
#include "parcelon/share/ShareJoin.h"

namespace parcelon {

PieceCounts CheckedPieceCounts(std::string_view caller, std::uint64_t length, PieceSize pieceSize, Redundancy redundancy) {
    const std::string who(caller);
    if (length > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        throw std::invalid_argument(who + ": the length " + std::to_string(length) + " is too large");
    const PieceCounts counts = CountPieces(static_cast<std::int64_t>(length), pieceSize.lines, redundancy.percent);
    if (counts.total > MAX_PIECES)
        throw std::invalid_argument(who + ": " + std::to_string(length) + " bytes in pieces of " +
                                    std::to_string(pieceSize.lines) + " lines with " + std::to_string(redundancy.percent) +
                                    "% redundancy make " + std::to_string(counts.total) + " pieces, more than " +
                                    std::to_string(MAX_PIECES) + "; choose larger pieces or less redundancy");
    return counts;
}

std::vector<std::string> SplitToPieces(std::span<const byte> bytes, std::string_view name, int needed, int total) {
    if (name.empty()) throw std::invalid_argument("SplitToPieces: the name is empty; give the file's name or path");
    return PieceTexts(bytes, {BaseName(name), needed, total});
}

std::vector<std::string> SplitToPieces(std::span<const byte> bytes, std::string_view name, PieceSize pieceSize,
                                       Redundancy redundancy) {
    const PieceCounts counts = CheckedPieceCounts("SplitToPieces", bytes.size(), pieceSize, redundancy);
    return SplitToPieces(bytes, name, static_cast<int>(counts.needed), static_cast<int>(counts.total));
}

namespace {

// The end of a rebuild's chain: counts and hashes what the join writes, as TallySink does, and keeps
// it while the budget (shared by every file of the call) allows.
// The bytes rebuilt so far of all files of a call, told to the caller's progress every MiB.
class RebuildProgress {
public:
    RebuildProgress(const std::function<void(std::uint64_t, std::uint64_t)>& report, std::uint64_t most)
        : report(report), most(most) {}

    void Add(std::uint64_t bytes) {
        done += bytes;
        if (report && done - told >= STEP) Tell();
    }
    void Tell() {
        told = done;
        if (report) report(std::min(done, most), most);  // a rebuild tried again counts its bytes twice
    }

private:
    static constexpr std::uint64_t STEP = 1 << 20;
    const std::function<void(std::uint64_t, std::uint64_t)>& report;
    std::uint64_t most;
    std::uint64_t done = 0;
    std::uint64_t told = 0;
};

class MemoryOutput : public Sink {
public:
    MemoryOutput(OutputTally& tally, std::vector<byte>* keep, std::size_t& budget, RebuildProgress& progress)
        : tally(tally), keep(keep), budget(budget), progress(progress) {}

    void PutByte(byte b) override { PutBytes(&b, 1); }
    void PutBytes(const byte* data, word16 length) override {
        crc.HashBytes(data, length);
        tally.length += length;
        progress.Add(length);
        if (!keep || overflowed) return;
        if (length > budget) {
            overflowed = true;
            return;
        }
        budget -= length;
        keep->insert(keep->end(), data, data + length);
    }
    void EndInput() override {
        crc.EmitDigest(tally.digest.data());
        tally.ended = true;
    }

private:
    OutputTally& tally;
    std::vector<byte>* keep;  // null: nothing is kept
    std::size_t& budget;
    RebuildProgress& progress;
    CRC32 crc;
    bool overflowed = false;
};

std::string CrcText(const std::array<byte, 4>& digest) { return UpperHex(digest); }

// The first `needed` intact pieces through their body sources into a parcelon join, a few KB of
// each in turn, so that the join's queues stay short.
void JoinIntact(const PieceGroup& group, BufferedTransformation* output, OutputTally& tally, WorkerPool* pool) {
    const int needed = group.header.needed;
    ParcelonJoin join(needed, output, DefaultKernel(), {pool});
    std::vector<std::unique_ptr<PieceBodySource>> sources;
    for (int i = 0; i < needed; ++i)
        sources.push_back(std::make_unique<PieceBodySource>(group.good[static_cast<std::size_t>(i)]->text,
                                                            join.GetInterface(i), nullptr, DefaultKernel(),
                                                            PieceBodySource::Output::Data));
    for (bool more = true; more;) {
        more = false;
        for (auto& source : sources) more = source->Produce(4096) != 0 || more;
    }
    for (auto& source : sources) source->Finish();
    tally.complete = join.Complete();
}

struct Attempt {
    OutputTally tally;
    std::vector<byte> bytes;
    bool overflowed = false;
    std::optional<CorrectionResult> correction;
};

// The most bytes the group's file can have: every 16-bit word of a piece's data holds two of them
// at most, and `needed` pieces hold all of them. Read from the bodies, it is never more than the
// texts are long.
std::uint64_t MostFileBytes(const PieceGroup& group) {
    std::uint64_t longest = 0;
    for (const PieceCheck* piece : group.pieces) longest = std::max(longest, piece->dataLength);
    return longest * static_cast<std::uint64_t>(group.header.needed);
}

Attempt Rebuild(const PieceGroup& group, bool correcting, bool keep, std::size_t& budget, RebuildProgress& progress,
                WorkerPool* pool) {
    Attempt attempt;
    // Room made once for the whole file spares the copies of growing into it.
    if (keep) attempt.bytes.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(MostFileBytes(group), budget)));
    std::size_t unused = 0;  // the budget of an output that keeps nothing
    std::size_t& room = keep ? budget : unused;
    auto* output = new MemoryOutput(attempt.tally, keep ? &attempt.bytes : nullptr, room, progress);  // owned by the chain
    if (correcting) {
        attempt.correction = CorrectAndJoin(group, CorrectionCandidates(group), output, attempt.tally, pool);
        attempt.tally.complete = attempt.correction->complete;
    } else {
        JoinIntact(group, output, attempt.tally, pool);  // the join owns output from here on
    }
    // The chain is gone now: the bytes it could not keep show in their count.
    attempt.overflowed = keep && attempt.bytes.size() != attempt.tally.length;
    return attempt;
}

// Why the attempt's data are not the file, or empty when they are.
std::string Unusable(const PieceGroup& group, const Attempt& attempt) {
    const PieceHeader& h = group.header;
    if (attempt.correction && !attempt.correction->Succeeded()) return "too much damage to correct the rows";
    if (!attempt.tally.complete) return "the pieces end before the file's data does";
    if (group.HasErasedFileCrc()) return "the FILECRC of every piece cannot be read, so the rebuilt data cannot be checked";
    if (!group.IsFileDigest(attempt.tally.digest))
        return "the rebuilt data has CRC-32 " + CrcText(attempt.tally.digest) + ", not " + CrcText(h.fileDigest) +
               " as the pieces say";
    return {};
}

PieceReport ReportOf(const PieceCheck& check, std::size_t text) {
    PieceReport report;
    report.number = check.headerRead ? check.header.pieceNo : 0;
    report.text = text;
    report.use = check.status == PieceStatus::Good ? PieceUse::Intact : PieceUse::Rejected;
    report.reason = check.status;
    report.reasonText = check.status == PieceStatus::Good ? std::string() : check.reason;
    return report;
}

FoundFile Outcome(const PieceGroup& group, const std::vector<PieceCheck>& checks, const std::vector<std::size_t>& textOf,
                  bool keep, std::size_t& budget, RebuildProgress& progress, WorkerPool* pool) {
    const PieceHeader& h = group.header;
    FoundFile file{h.fileName, CrcText(h.fileDigest), h.needed, h.total, FileVerdict::Failed, {}, {}, 0, {}, group.MissingNumbers()};
    const bool enoughIntact = static_cast<int>(group.good.size()) >= h.needed;
    const bool canCorrect = static_cast<int>(CorrectionCandidates(group).size()) >= h.needed;
    std::optional<Attempt> attempt;
    std::string why;
    if (enoughIntact) {
        attempt = Rebuild(group, false, keep, budget, progress, pool);
        why = Unusable(group, *attempt);
        // An intact piece whose data were replaced under a fitting PIECECRC spoils the join; with
        // pieces to spare, the correcting rebuild finds it.
        if (!why.empty() && static_cast<int>(group.good.size()) > h.needed) {
            if (keep) budget += attempt->bytes.size();
            attempt = Rebuild(group, true, keep, budget, progress, pool);
            why = Unusable(group, *attempt);
        }
    } else if (canCorrect) {
        attempt = Rebuild(group, true, keep, budget, progress, pool);
        why = Unusable(group, *attempt);
    } else {
        why = std::to_string(group.good.size()) + " intact of " + std::to_string(h.needed) + " pieces needed, and too few readable pieces to correct";
    }
    for (const PieceCheck* piece : group.pieces) {
        const auto index = static_cast<std::size_t>(piece - checks.data());
        file.pieces.push_back(ReportOf(*piece, textOf[index]));
    }
    if (attempt && attempt->correction) {
        for (const PieceDamage& damage : attempt->correction->pieces) {
            const auto at = std::find(group.pieces.begin(), group.pieces.end(), damage.piece) - group.pieces.begin();
            PieceReport& report = file.pieces[static_cast<std::size_t>(at)];
            report.correctedRows = damage.correctedRows;
            report.erasedRows = damage.erasedRows;
            if (report.use == PieceUse::Rejected) report.use = PieceUse::Damaged;
        }
    }
    // Bytes that are not handed over give their room back to the files after this one.
    if (!why.empty()) {
        if (attempt && keep) budget += attempt->bytes.size();
        file.reason = why;
        return file;
    }
    file.size = attempt->tally.length;
    if (attempt->overflowed) {
        if (keep) budget += attempt->bytes.size();
        file.verdict = FileVerdict::TooLarge;
        file.reason = "the file is " + std::to_string(file.size) + " bytes, more than the memory limit leaves room for";
        return file;
    }
    file.verdict = FileVerdict::Rebuilt;
    file.bytes = std::move(attempt->bytes);
    return file;
}

// The checks of every piece found in the inputs, and the input each was found in.
struct FoundChecks {
    std::vector<PieceCheck> checks;
    std::vector<std::size_t> inputOf;  // inputOf[k]: the input that checks[k] was found in

    void Add(PieceCheck located, std::size_t input) {
        checks.push_back(CheckPiece(std::move(located)));
        inputOf.push_back(input);
    }
};

PieceCheck Located(const PieceText& text, std::size_t input, std::size_t piece) {
    PieceCheck located;
    located.path = "text " + std::to_string(input + 1) + ", piece " + std::to_string(piece + 1);
    located.file = "text " + std::to_string(input + 1);
    located.text = text;
    return located;
}

// What one input gave before the print forms spread over the inputs are read: an intact piece as it
// stands, or the pieces its search found, with the lines of print forms it left.
struct LocatedInput {
    std::optional<PieceCheck> intact;
    LocatedFile located;
};

// An input that begins like a piece is checked as it stands first, as unparcelon reads a piece
// file in place: an intact piece is taken so, without the search and its rewriting. Any other
// input, and one that is not an intact piece as it stands, is searched (search gives what it found,
// the lines of print forms left).
template <class Search>
LocatedInput LocateInput(std::size_t input, const std::optional<PieceText>& whole, Search search) {
    LocatedInput located;
    if (whole) {
        PieceCheck check = CheckPiece(Located(*whole, input, 0));
        if (check.status == PieceStatus::Good) {
            located.intact = std::move(check);
            return located;
        }
    }
    located.located = search();
    return located;
}

// The print forms whose pages are spread over the inputs are read from all of them at once, as
// unparcelon reads them from the pages of a run, and given to the first input that holds their
// lines; then every piece is checked, input by input, in the order found.
FoundChecks CheckLocated(std::vector<LocatedInput>& inputs) {
    std::vector<LocatedFile*> searched;
    for (LocatedInput& input : inputs) searched.push_back(&input.located);
    JoinPrintFormsAcross(searched);
    FoundChecks found;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        if (inputs[i].intact) {
            found.checks.push_back(std::move(*inputs[i].intact));
            found.inputOf.push_back(i);
            continue;
        }
        const std::vector<PieceText>& pieces = inputs[i].located.pieces;
        for (std::size_t k = 0; k < pieces.size(); ++k) found.Add(Located(pieces[k], i, k), i);
    }
    return found;
}

bool BeginsLikePiece(std::string_view text) {
    if (!text.starts_with(PIECE_START_LINE)) return false;
    const std::string_view rest = text.substr(PIECE_START_LINE.size());
    return rest.starts_with(CRLF) || rest.starts_with("\n");
}

std::unique_ptr<PieceStore> MemoryStore() {
    try {
        return std::make_unique<PieceStore>(PieceStore::Keeping::Memory);
    } catch (const PieceStore::StoreError& error) {
        throw std::runtime_error(error.message);
    }
}

// The text in a memory file of its own, for the print forms' lines in it to be read with others'.
std::shared_ptr<const SharedFile> MemoryFileOf(std::string_view text) {
    const std::unique_ptr<PieceStore> copy = MemoryStore();
    copy->Append(text);
    PieceText whole = copy->Text(0, text.size());
    if (copy->Failed()) throw std::runtime_error("cannot keep the pieces found in a temporary file");
    return whole.file;
}

FoundChecks CheckTexts(std::span<const std::string_view> texts, PieceStore& store) {
    std::vector<LocatedInput> inputs;
    for (std::size_t t = 0; t < texts.size(); ++t) {
        std::optional<PieceText> whole;
        if (BeginsLikePiece(texts[t])) {
            const std::uint64_t at = store.Size();
            store.Append(texts[t]);
            whole = store.Text(at, texts[t].size());
            if (store.Failed()) throw std::runtime_error("cannot keep the pieces found in a temporary file");
        }
        inputs.push_back(LocateInput(t, whole, [&] {
            LocatedFile located;
            located.pieces = FindPieceTexts(texts[t], store, PrintFormLines::Left, located.printFormLinesLeft);
            if (located.printFormLinesLeft) located.file = MemoryFileOf(texts[t]);
            return located;
        }));
    }
    return CheckLocated(inputs);
}

FoundChecks CheckFiles(std::span<const std::string> paths) {
    std::vector<LocatedInput> inputs;
    for (std::size_t p = 0; p < paths.size(); ++p) {
        LocatedFile located = LocatePieces(paths[p], PrintFormLines::Left);
        if (located.problem == FileProblem::EmptyFile) {
            inputs.emplace_back();  // holds no piece, and keeps the indices of the paths
            continue;
        }
        if (located.problem != FileProblem::None || located.readError || !located.error.empty())
            throw std::runtime_error("cannot read " + paths[p] + ": " +
                                     (located.problem == FileProblem::NotRegularFile ? std::string("not a regular file")
                                      : located.error.empty()                        ? std::string("a read error")
                                                                                     : located.error) +
                                     "; name a readable file");
        std::optional<PieceText> whole;
        if (located.wholeFile) whole = located.pieces.front();
        inputs.push_back(LocateInput(p, whole, [&] {
            if (!located.wholeFile) return located;
            LocatedFile searched = FindPieces(located.file, PrintFormLines::Left);
            if (searched.readError || !searched.error.empty())
                throw std::runtime_error("cannot read " + paths[p] + ": " + searched.error + "; name a readable file");
            return searched;
        }));
    }
    return CheckLocated(inputs);
}

FoundPieces RebuildFound(FoundChecks found, const RebuildFromPiecesOptions& options, bool keep) {
    std::vector<PieceGroup> groups = GroupPieces(found.checks);  // the checks stay as they are from here on
    FoundPieces result;
    std::size_t budget = options.memoryLimit == 0 ? std::numeric_limits<std::size_t>::max() : options.memoryLimit;
    std::uint64_t most = 0;
    for (const PieceGroup& group : groups) most += MostFileBytes(group);
    RebuildProgress progress(options.progress, most);
    for (const PieceGroup& group : groups)
        result.files.push_back(Outcome(group, found.checks, found.inputOf, keep, budget, progress, options.pool));
    progress.Tell();
    for (std::size_t k = 0; k < found.checks.size(); ++k)
        if (!found.checks[k].headerRead) result.unplaced.push_back(ReportOf(found.checks[k], found.inputOf[k]));
    return result;
}

FoundPieces FindAndRebuild(std::span<const std::string_view> texts, const RebuildFromPiecesOptions& options, bool keep) {
    const std::unique_ptr<PieceStore> store = MemoryStore();
    return RebuildFound(CheckTexts(texts, *store), options, keep);
}

std::vector<std::string_view> Views(const std::vector<std::string>& texts) { return {texts.begin(), texts.end()}; }

}  // namespace

FoundPieces RebuildFromPieces(std::span<const std::string_view> texts, const RebuildFromPiecesOptions& options) {
    return FindAndRebuild(texts, options, true);
}

FoundPieces RebuildFromPieces(const std::vector<std::string>& texts, const RebuildFromPiecesOptions& options) {
    return RebuildFromPieces(Views(texts), options);
}

FoundPieces CheckPieces(std::span<const std::string_view> texts, const RebuildFromPiecesOptions& options) {
    return FindAndRebuild(texts, options, false);
}

FoundPieces CheckPieces(const std::vector<std::string>& texts, const RebuildFromPiecesOptions& options) {
    return CheckPieces(Views(texts), options);
}

FoundPieces RebuildFromPieceFiles(std::span<const std::string> paths, const RebuildFromPiecesOptions& options) {
    return RebuildFound(CheckFiles(paths), options, true);
}

}  // namespace parcelon
