// SPDX-License-Identifier: MIT
// Rebuilding one file from its pieces into a verified output: the plan, the join, the checks of the
// result and the naming; a restore then goes on in RestorePieces.
#include "app/RebuildFile.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "app/BackgroundOutput.h"
#include "parcelon/piece/CorrectingRebuild.h"
#include "app/FileOutcome.h"
#include "app/NumberRanges.h"
#include "app/OutputNames.h"
#include "parcelon/piece/OutputTally.h"
#include "app/PieceFolders.h"
#include "app/ParallelProduce.h"
#include "app/ProgressFilter.h"
#include "app/PrintFormOutput.h"
#include "app/RestorePieces.h"
#include "app/RunReport.h"
#include "app/StripedRebuild.h"
#include "parcelon/codec/HexEncoder.h"
#include "parcelon/files/DescriptorStream.h"
#include "parcelon/files/FileErrors.h"
#include "parcelon/files/FileSink.h"
#include "parcelon/files/OutputFolder.h"
#include "parcelon/files/SameContents.h"
#include "parcelon/piece/PieceBodySource.h"
#include "parcelon/piece/PieceDataCheck.h"
#include "parcelon/piece/PieceFormat.h"
#include "parcelon/piece/PieceLayout.h"
#include "parcelon/share/Fork.h"
#include "parcelon/share/ShareJoin.h"

namespace parcelon {
namespace {

namespace fs = std::filesystem;

// The digest as a piece header shows it.
std::string CrcText(const std::array<byte, 4>& digest) { return UpperHex(digest); }

// "2 good pieces, 3 needed (and 1 damaged piece, too few to correct); missing or rejected pieces: 1, 3-5"
std::string PieceCounts(const PieceGroup& group, std::size_t damaged, const char* verdict) {
    std::string text = std::to_string(group.good.size()) + " good pieces, " + std::to_string(group.header.needed) + " needed";
    if (damaged != 0)
        text += " (and " + std::to_string(damaged) + (damaged == 1 ? " damaged piece, " : " damaged pieces, ") + verdict + ")";
    return text + "; missing or rejected pieces: " + NumberRanges(group.MissingNumbers());
}

std::string ByteRanges(const CorrectionResult& correction) {
    std::string text;
    for (const auto& [first, last] : correction.failedBytes)
        text += (text.empty() ? "bytes " : ", ") + std::to_string(first) + " to " + std::to_string(last);
    return text;
}

// The rebuilt file as the joins write it, through the descriptor of the new file (borrowed): each
// join starts it again from nothing. Owns the stream that the join's file sink borrows.
class RebuildOutput {
public:
    explicit RebuildOutput(int fd) : fd(fd) {}

    // The sink of one more join, to be owned by its chain. Throws WriteErr.
    BufferedTransformation* StartAgain() {
        stream.reset();
        if (::ftruncate(fd, 0) != 0) throw WriteErr();
        stream = std::make_unique<DescriptorOutput>(fd);
        return new FileSink(*stream);
    }
    // Writes what the last join left buffered. Throws WriteErr.
    void Finish() {
        if (stream && !stream->flush().good()) throw WriteErr();
    }

private:
    int fd;
    std::unique_ptr<DescriptorOutput> stream;
};

// The output chain of a rebuild: progress dots, then the file (unless only testing) and a tally of
// what went through. The chain goes to the join that owns it; the tally stays with the caller.
struct OutputChain {
    BufferedTransformation* head;
    std::shared_ptr<const OutputTally> tally;
};

// What of the output runs on a thread beside the join, lent by the run's pool when it has one to spare.
enum class OutputThreads {
    FileAndTally,  // the file's writes and the CRC-32: the join's own thread is the busiest
    File,          // the writes alone: the tally's length is then up to date on the join's thread,
                   // as the corrector needs, and a join that has threads of its own computes the CRC
    None,
};

// progressTo, when given, shows the progress dots. The threads apart are lent by the pool, when it
// has them to spare.
OutputChain BuildOutputChain(RebuildOutput* file, RunReport* progressTo, OutputThreads threads, WorkerPool* pool) {
    auto tally = std::make_shared<OutputTally>();
    BufferedTransformation* end = new TallySink(tally);
    if (file) {
        BufferedTransformation* writes = file->StartAgain();
        if (threads == OutputThreads::File) writes = new BackgroundOutput(writes, pool);
        BufferedTransformation* branches[2] = {writes, end};
        end = new Fork(2, branches);
    }
    if (threads == OutputThreads::FileAndTally) end = new BackgroundOutput(end, pool);
    return {new ProgressFilter(end, progressTo), std::move(tally)};
}

// The tally of a join's output, with whether the join saw the end of the stream: a join does not
// know that pieces cut short at one place lack their end.
OutputTally Completed(OutputTally tally, const ParcelonJoin& join) {
    tally.complete = join.Complete();
    return tally;
}

// Joins the pieces in stripes into a new output chain, whose own thread decodes the symbols and has
// the time for the CRC-32 too. Gives what the stripes found, and the tally with whether the
// stream's end was read. Throws PieceRejected.
OutputTally JoinStripesInto(RebuildOutput* file, RunReport* progressTo, const std::vector<const PieceCheck*>& joined,
                            StripedJoinResult& found, WorkerPool& pool) {
    const OutputChain output = BuildOutputChain(file, progressTo, OutputThreads::File, &pool);
    found = JoinInStripes(joined, output.head, pool);
    OutputTally tally = *output.tally;
    tally.complete = found.complete;
    return tally;
}

// Whether the pieces to be joined go in stripes. Pieces checked in full do only when found byte for
// byte as parcelon writes them: they then pass the stripes' checks too, unless their files have
// changed since they were checked. Pieces whose headers alone were checked are checked by the
// stripes, which need them all of checkedLength unless that is 0.
bool GoInStripes(const std::vector<const PieceCheck*>& joined, std::optional<std::uint64_t> checkedLength,
                 const WorkerPool* pool) {
    if (checkedLength) return CanJoinInStripes(joined, *checkedLength, pool);
    return std::ranges::all_of(joined, [](const PieceCheck* piece) { return piece->canonical; }) &&
           CanJoinInStripes(joined, joined.front()->dataLength, pool);
}

// Streams the pieces through Base64 decoders into a parcelon join, the given checks (borrowed, one
// a piece, or none) made as each piece is read, on whichever thread reads it; those checks are
// completed when all went through: the pieces must have one data length, checkedLength unless
// that is 0. Throws PieceRejected.
OutputTally JoinStreaming(const std::vector<const PieceCheck*>& joined, std::span<PieceCheck* const> checks,
                          std::uint64_t checkedLength, RebuildOutput* file, RunReport* progressTo, WorkerPool* pool) {
    const int needed = static_cast<int>(joined.size());
    const OutputChain output = BuildOutputChain(file, progressTo, OutputThreads::FileAndTally, pool);
    ParcelonJoin join(needed, output.head, DefaultKernel(), {pool});
    join.SetLengthCheck(false);  // the pieces' own checks tell a piece of another length, in the run's words
    SourceRounds rounds(needed, TextLength(joined.front()->text), pool);
    std::vector<std::unique_ptr<Source>> sources;
    for (int i = 0; i < needed; ++i) {
        const auto k = static_cast<std::size_t>(i);
        PieceCheck* check = checks.empty() ? nullptr : checks[k];
        BufferedTransformation* end = rounds.End(join.GetInterface(i));
        if (check) end = new PieceDataCheck(*check, end);
        sources.push_back(std::make_unique<PieceBodySource>(joined[k]->text, end, check, DefaultKernel(),
                                                            PieceBodySource::Output::Data));
    }
    rounds.ProduceAll(sources);
    if (!checks.empty()) {
        if (checkedLength == 0) checkedLength = checks.front()->dataLength;
        for (const PieceCheck* piece : checks)
            if (piece->dataLength != checkedLength) throw PieceRejected();
        // Read in full and found intact: their checks are now those CheckPiece would have made.
        for (PieceCheck* piece : checks) piece->status = PieceStatus::Good;
    }
    return Completed(*output.tally, join);
}

// Joins the first `needed` of the pieces, in stripes when they allow it, into a new output chain.
// Without checkedLength the pieces were checked in full. With it they are the group's first
// `needed` good pieces, whose headers alone were checked: each is checked as it is read, and its
// check completed; all must have the same data length, *checkedLength unless that is 0, and one
// that fails ends the progress (progressTo is then given) and throws PieceRejected.
OutputTally JoinPieces(const PieceGroup& group, const std::vector<const PieceCheck*>& pieces, RebuildOutput* file,
                       RunReport* progressTo, WorkerPool* pool, std::optional<std::uint64_t> checkedLength = std::nullopt) {
    const auto needed = static_cast<std::size_t>(group.header.needed);
    const std::vector<const PieceCheck*> joined(pieces.begin(), pieces.begin() + static_cast<std::ptrdiff_t>(needed));
    const std::span<PieceCheck* const> checks =
        checkedLength ? std::span<PieceCheck* const>(group.good).first(needed) : std::span<PieceCheck* const>();
    try {
        if (!GoInStripes(joined, checkedLength, pool))
            return JoinStreaming(joined, checks, checkedLength.value_or(0), file, progressTo, pool);
        StripedJoinResult found;
        const OutputTally tally = JoinStripesInto(file, progressTo, joined, found, *pool);
        // Read in full and found intact: their checks are now those CheckPiece would have made.
        for (PieceCheck* piece : checks) {
            piece->dataLength = found.dataLength;
            piece->bodyLines = found.lines;
            piece->status = PieceStatus::Good;
        }
        return tally;
    } catch (const PieceRejected&) {
        // A piece checked in full that fails now has changed since: "a piece could not be read again".
        if (!checkedLength) throw ReadErr();
        progressTo->ProgressEnd();
        throw;
    }
}

// What joining the planned pieces gave: the tally of the output, what row correction found when it
// ran, and the intact piece left out because its data do not fit the others.
struct JoinResult {
    OutputTally output;
    std::optional<CorrectionResult> correction;
    const PieceCheck* leftOut = nullptr;
};

// The most rebuilds that leaving one piece out may take: one per intact piece.
constexpr std::size_t MOST_LEAVE_ONE_OUT_TRIES = 32;

// With two or more spare intact pieces, a row holds enough values to find a wrong one and correct
// it: one rebuild over all of them either matches FILECRC or shows that the pieces cannot.
std::optional<JoinResult> CorrectWithSparePieces(const PieceGroup& group, const std::vector<const PieceCheck*>& intact,
                                                 RebuildOutput* file, RunReport& report, WorkerPool* pool) {
    const OutputChain chain = BuildOutputChain(file, nullptr, OutputThreads::File, pool);
    const CorrectionResult corrected = CorrectAndJoin(group, intact, chain.head, *chain.tally, pool);
    if (!corrected.Succeeded() || !corrected.complete || !group.IsFileDigest(chain.tally->digest))
        return std::nullopt;
    report.Damage(corrected);
    JoinResult result{*chain.tally, corrected};
    result.output.complete = true;
    return result;
}

// With one spare intact piece, a row with a wrong value only shows that one of its needed + 1
// values is wrong, never which: row correction would fail wherever the join went wrong, so it is
// not tried. Instead each piece is left out in turn, at most needed + 1 = intact.size() rebuilds,
// and not at all when that would be more than MOST_LEAVE_ONE_OUT_TRIES.
std::optional<JoinResult> LeaveOneOut(const PieceGroup& group, const std::vector<const PieceCheck*>& intact,
                                      RebuildOutput* file, RunReport& report, WorkerPool* pool) {
    if (intact.size() > MOST_LEAVE_ONE_OUT_TRIES) return std::nullopt;
    for (std::size_t left = 0; left < intact.size(); ++left) {
        std::vector<const PieceCheck*> others = intact;
        others.erase(others.begin() + static_cast<std::ptrdiff_t>(left));
        const OutputTally output = JoinPieces(group, others, file, nullptr, pool);
        if (output.digest != group.header.fileDigest) continue;
        report.Error(intact[left]->path + ": its data does not fit the other pieces; left out");
        return JoinResult{output, std::nullopt, intact[left]};
    }
    return std::nullopt;
}

// After a rebuild from `needed` of more than `needed` intact pieces failed FILECRC: an intact piece
// whose data was replaced under a fitting PIECECRC is looked for with the spare ones. Takes one
// rebuild with two or more spare pieces, at most needed + 1 with one. Gives the output of the
// rebuild that matches FILECRC, or nothing.
std::optional<JoinResult> RetryWithSparePieces(const PieceGroup& group, const std::vector<const PieceCheck*>& intact,
                                               RebuildOutput* file, RunReport& report, WorkerPool* pool) {
    report.TryingSparePieces();
    const std::size_t spare = intact.size() - static_cast<std::size_t>(group.header.needed);
    return spare >= 2 ? CorrectWithSparePieces(group, intact, file, report, pool) : LeaveOneOut(group, intact, file, report, pool);
}

fs::path OutputPath(const RebuildOptions& options, const std::string& name) {
    return options.directory.empty() ? fs::path(name) : options.directory / name;
}

// Which pieces a rebuild reads: `needed` intact ones, or, with too few of those, every readable
// piece, corrected row by row.
struct RebuildPlan {
    bool correcting;
    std::vector<const PieceCheck*> intact;
    std::vector<const PieceCheck*> candidates;  // when correcting
    std::size_t damaged;                        // candidates that are not intact
};

RebuildPlan PlanRebuild(const PieceGroup& group) {
    RebuildPlan plan{static_cast<int>(group.good.size()) < group.header.needed,
                     std::vector<const PieceCheck*>(group.good.begin(), group.good.end()), {}, 0};
    if (plan.correcting) {
        plan.candidates = CorrectionCandidates(group);
        plan.damaged = plan.candidates.size() - plan.intact.size();
    }
    return plan;
}

// The path the rebuilt file goes to, or nothing when it must not be written, refusal then saying why.
std::optional<fs::path> ChooseTarget(const PieceGroup& group, const RebuildOptions& options, std::string& refusal) {
    const std::string& fileName = group.header.fileName;
    const std::optional<std::string> name = options.outputName.empty() ? SafeOutputName(fileName) : options.outputName;
    if (!name) {
        refusal = "refusing the file name \"" + fileName + "\" from the pieces; give a name with -o";
        return std::nullopt;
    }
    const fs::path target = OutputPath(options, *name);
    // --restore compares an existing file with the rebuilt one instead of refusing it.
    if (!options.testOnly && !options.force && !options.restore && Exists(target)) {
        refusal = target.string() + " exists; use -f to replace it";
        return std::nullopt;
    }
    return target;
}

// About how long the rebuilt file is, for its progress: each piece's data, less the stream header,
// holds a share of 1 / NEEDED of it. The pieces that are not checked yet tell only their size.
std::uint64_t ExpectedLength(const PieceGroup& group, const RebuildPlan& plan) {
    const std::vector<const PieceCheck*>& pieces = plan.correcting ? plan.candidates : plan.intact;
    std::uint64_t dataLength = 0;
    for (const PieceCheck* piece : pieces)
        if (piece->status == PieceStatus::Good) dataLength = std::max(dataLength, piece->dataLength);
    if (dataLength == 0 && !pieces.empty())
        dataLength = PieceLayout::DataLengthOfSize(group.header.Fields(), TextLength(pieces.front()->text));
    const auto needed = static_cast<std::uint64_t>(group.header.needed);
    return dataLength > STREAM_HEADER_SIZE ? (dataLength - STREAM_HEADER_SIZE) * needed : 0;
}

void Announce(const PieceGroup& group, const RebuildPlan& plan, const fs::path& target, bool testOnly, RunReport& report) {
    const PieceHeader& h = group.header;
    if (plan.correcting)
        report.RebuildingWithCorrection(target.string(), testOnly, plan.candidates.size(), plan.intact.size(), h.needed,
                                        h.total);
    else
        report.RebuildingFromIntactPieces(target.string(), testOnly, h.needed, plan.intact.size(), h.total);
}

// Joins the planned pieces into file (or into nothing), falling back on the spare pieces when intact
// ones rebuild data that fail FILECRC. With checkedLength set, the intact pieces are checked as they
// are joined (see JoinPieces). Throws the file errors of the pieces and of the output, and
// PieceRejected.
JoinResult JoinPlannedPieces(const PieceGroup& group, const RebuildPlan& plan, RebuildOutput* file,
                             std::optional<std::uint64_t> checkedLength, RunReport& report, WorkerPool* pool) {
    JoinResult result;
    if (plan.correcting) {
        const OutputChain chain = BuildOutputChain(file, &report, OutputThreads::File, pool);
        result.correction = CorrectAndJoin(group, plan.candidates, chain.head, *chain.tally, pool);
        result.output = *chain.tally;
        result.output.complete = result.correction->complete;
    } else {
        result.output = JoinPieces(group, plan.intact, file, &report, pool, checkedLength);
    }
    report.ProgressEnd();
    if (!plan.correcting && result.output.digest != group.header.fileDigest &&
        plan.intact.size() > static_cast<std::size_t>(group.header.needed)) {
        // An intact piece whose data was replaced under a fitting PIECECRC spoils the result; the
        // spare pieces can find it.
        if (std::optional<JoinResult> fixed = RetryWithSparePieces(group, plan.intact, file, report, pool))
            result = std::move(*fixed);
    }
    return result;
}

// Why the rebuilt data cannot be used, or nothing when they can.
std::optional<std::string> Unusable(const PieceGroup& group, const RebuildPlan& plan, const JoinResult& joined) {
    const PieceHeader& h = group.header;
    const OutputTally& output = joined.output;
    if (joined.correction && !joined.correction->Succeeded())
        return h.fileName + ": cannot be rebuilt: too much damage to correct the rows at " + ByteRanges(*joined.correction) +
               "; nothing written";
    if (!output.complete) return h.fileName + ": cannot be rebuilt: the pieces end before the file's data does; nothing written";
    if (group.HasErasedFileCrc())
        return h.fileName + ": cannot be rebuilt, nothing written: the FILECRC of every piece cannot be read, so the rebuilt "
                            "data cannot be checked";
    if (group.IsFileDigest(output.digest)) return std::nullopt;
    const std::string mismatch =
        "the rebuilt data has CRC-32 " + CrcText(output.digest) + ", not " + CrcText(h.fileDigest) + " as the pieces say";
    // Without redundancy to spare, wrong values in damaged pieces cannot even be found.
    return h.fileName + (plan.correcting ? ": cannot be rebuilt, nothing written: " + mismatch + "; " +
                                               PieceCounts(group, plan.damaged, "not enough to correct")
                                         : ": " + mismatch + "; nothing written");
}

// The new file of a rebuild, and the folder of its target that it is made in.
struct NewFileBeside {
    OutputFolder folder;
    NewFile file;
};

std::optional<NewFileBeside> CreateBeside(const fs::path& target) {
    std::optional<OutputFolder> folder = OutputFolder::Open(FolderOf(target));
    if (!folder) return std::nullopt;
    std::optional<NewFile> file = NewFile::Create(*folder);
    if (!file) return std::nullopt;
    return NewFileBeside{std::move(*folder), std::move(*file)};
}

// What became of a verified rebuilt file.
enum class Placement {
    Named,      // it has its name now
    Unchanged,  // a file of its name holds the same bytes: it stays as it was
    Unnamed,    // -t: it goes with the run
    Refused,    // it could not have its name, which has been said
};

// Compares the existing file at the target with the rebuilt one: only the same bytes let a restore
// go on. Otherwise says in refusal why not.
Placement CompareWithExisting(const NewFileBeside& rebuilt, const UniqueFd& existing, const fs::path& target,
                              std::string& refusal) {
    switch (SameContents(rebuilt.file.Descriptor(), existing.Get())) {
        case Comparison::Same: return Placement::Unchanged;
        case Comparison::Different:
            refusal = target.string() +
                      " exists and is another version than its pieces rebuild; it was kept and no piece was restored "
                      "(-f replaces it)";
            return Placement::Refused;
        case Comparison::ReadError: break;
    }
    refusal = target.string() + " exists and cannot be read to compare it with the rebuilt file: " +
              std::strerror(errno) + "; no piece was restored";
    return Placement::Refused;
}

// Gives the verified file its name, replacing an existing one only with -f. For --restore without
// -f, a file of that name is opened once, never through a link, and compared with the rebuilt one
// instead. With -t the file keeps no name. When the file cannot be placed, refusal says why.
Placement PlaceVerified(NewFileBeside& rebuilt, const fs::path& target, const RebuildOptions& options,
                        std::string& refusal) {
    if (options.testOnly) return Placement::Unnamed;
    if (options.restore && !options.force) {
        const UniqueFd existing = rebuilt.folder.OpenForReading(target.filename().string());
        if (existing.Valid()) return CompareWithExisting(rebuilt, existing, target, refusal);
        if (errno == ELOOP) {
            refusal = target.string() + " is a symbolic link, not followed to compare it with the rebuilt file; "
                                         "no piece was restored (-f replaces it)";
            return Placement::Refused;
        }
        if (errno != ENOENT) {
            refusal = target.string() + " exists and cannot be opened to compare it with the rebuilt file: " +
                      std::strerror(errno) + "; no piece was restored";
            return Placement::Refused;
        }
    }
    if (!Place(rebuilt.file, target, options.force)) {
        refusal = "cannot write " + target.string() + ": " + std::strerror(errno);
        return Placement::Refused;
    }
    // The name itself reaches the disk too, so that a rebuild reported done survives a crash.
    if (::fsync(rebuilt.folder.Descriptor()) != 0) {
        refusal = "cannot make the name of " + target.string() + " durable: " + std::strerror(errno);
        return Placement::Refused;
    }
    return Placement::Named;
}

// The files of the group's pieces, where a restore writes.
std::vector<std::string> PieceFiles(const PieceGroup& group) {
    std::vector<std::string> files;
    for (const PieceCheck* piece : group.pieces) files.push_back(piece->file);
    return files;
}

// Ends the rebuild of a file that cannot be rebuilt or written: says why, and keeps it as the
// outcome's reason.
RebuildOutcome Refuse(RebuildOutcome result, const std::string& message, FileOutcome& outcome, RunReport& report) {
    report.ProgressEnd();
    report.Error(message);
    outcome.verdict = result == RebuildOutcome::CannotWrite ? Verdict::NotWritten : Verdict::Failed;
    outcome.reason = message;
    return result;
}

// Rebuild, recording into outcome what became of the file.
RebuildOutcome RebuildRecorded(const PieceGroup& group, const RebuildOptions& options,
                               std::optional<std::uint64_t> checkedLength, FileOutcome& outcome, RunReport& report) {
    const PieceHeader& h = group.header;
    const RebuildPlan plan = PlanRebuild(group);
    if (plan.correcting && plan.candidates.size() < static_cast<std::size_t>(h.needed))
        return Refuse(RebuildOutcome::CannotRebuild,
                      h.fileName + ": cannot be rebuilt: " + PieceCounts(group, plan.damaged, "too few to correct"), outcome,
                      report);
    std::string refusal;
    const std::optional<fs::path> target = ChooseTarget(group, options, refusal);
    if (!target) return Refuse(RebuildOutcome::CannotWrite, refusal, outcome, report);
    Announce(group, plan, *target, options.testOnly, report);

    // The pieces' folders are held from before the rebuild, so that the restore after it writes
    // where the pieces were read.
    std::optional<PieceFolders> ownFolders;
    if (options.restore && !options.pieceFolders) ownFolders = PieceFolders::Open(PieceFiles(group));
    const PieceFolders* pieceFolders = ownFolders ? &*ownFolders : options.pieceFolders;
    // A restore writes its pieces from the verified file, and --print their print forms, so -t --restore
    // and --print rebuild into a file too, one that is never named.
    std::optional<NewFileBeside> file;
    if (!options.testOnly || options.restore || options.print) {
        std::optional<NewFileBeside> made = CreateBeside(*target);
        if (!made)
            return Refuse(RebuildOutcome::CannotWrite, "cannot write into " + FolderOf(*target).string() + ": " + std::strerror(errno),
                          outcome, report);
        file.emplace(std::move(*made));
    }
    std::optional<RebuildOutput> output;
    if (file) output.emplace(file->file.Descriptor());
    report.StartProgress(target->string(), ExpectedLength(group, plan));
    JoinResult joined;
    try {
        joined = JoinPlannedPieces(group, plan, output ? &*output : nullptr, checkedLength, report, options.pool);
        if (output) output->Finish();
    } catch (const WriteErr&) {
        return Refuse(RebuildOutcome::CannotWrite, "error writing " + target->string(), outcome, report);
    } catch (const FileErr&) {
        return Refuse(RebuildOutcome::CannotRebuild, h.fileName + ": a piece could not be read again", outcome, report);
    }
    if (plan.correcting) report.Damage(*joined.correction);
    outcome.correction = joined.correction;
    outcome.leftOut = joined.leftOut;
    if (const std::optional<std::string> problem = Unusable(group, plan, joined))
        return Refuse(RebuildOutcome::CannotRebuild, *problem, outcome, report);
    outcome.size = joined.output.length;
    const Placement placement = file ? PlaceVerified(*file, *target, options, refusal) : Placement::Unnamed;
    if (placement == Placement::Refused) return Refuse(RebuildOutcome::CannotWrite, refusal, outcome, report);
    if (placement == Placement::Unchanged)
        report.Unchanged(target->string(), joined.output.length, CrcText(joined.output.digest));
    else
        report.Rebuilt(target->string(), options.testOnly, joined.output.length, CrcText(joined.output.digest));
    // A file found unchanged was verified against the pieces; it is where the file is, as a written one.
    outcome.verdict = placement == Placement::Named ? Verdict::Rebuilt : Verdict::Verified;
    if (placement == Placement::Named || placement == Placement::Unchanged) outcome.output = target->string();
    if (options.restore && file &&
        !RestorePieces(group, file->file.Descriptor(), *pieceFolders, outcome, report, options.pool))
        return RebuildOutcome::CannotWrite;
    if (options.print && file && !options.print->AddFile(group.header, file->file.Descriptor(), report, refusal)) {
        report.Error(refusal);
        return RebuildOutcome::CannotWrite;
    }
    return RebuildOutcome::Rebuilt;
}

// RebuildGroup, and with checkedLength set RebuildGroupInOnePass, which a PieceRejected leaves with
// nothing written (the new file goes with the stack) and nothing reported of the file.
RebuildOutcome Rebuild(const PieceGroup& group, const RebuildOptions& options, std::optional<std::uint64_t> checkedLength,
                       RunReport& report) {
    FileOutcome outcome(group);
    const RebuildOutcome result = RebuildRecorded(group, options, checkedLength, outcome, report);
    report.FileDone(outcome);
    return result;
}

}  // namespace

RebuildOutcome RebuildGroup(const PieceGroup& group, const RebuildOptions& options, RunReport& report) {
    return Rebuild(group, options, std::nullopt, report);
}

OnePassResult RebuildGroupInOnePass(const PieceGroup& group, const RebuildOptions& options, std::uint64_t dataLength,
                                    RunReport& report) {
    try {
        return OnePassResult::Done(Rebuild(group, options, dataLength, report));
    } catch (const PieceRejected&) {
        return OnePassResult::FallBack();
    }
}

}  // namespace parcelon
