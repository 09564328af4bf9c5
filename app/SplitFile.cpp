// SPDX-License-Identifier: MIT
// The dispersal run: the piece headers, one chain per piece, the one pass over the input, and the
// checksum fields written into every header at the end.
#include "app/SplitFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "app/FileWriting.h"
#include "app/PieceChain.h"
#include "app/PieceFile.h"
#include "app/PieceFileMaker.h"
#include "app/SliceReader.h"
#include "app/TransientFileSink.h"
#include "parcelon/codec/Base64Encoder.h"
#include "parcelon/codec/CRC32.h"
#include "parcelon/codec/HexEncoder.h"
#include "parcelon/files/FileErrors.h"
#include "parcelon/files/OutputFolder.h"
#include "parcelon/piece/PieceChecksum.h"
#include "parcelon/share/Fork.h"
#include "parcelon/share/ShareFork.h"
#include "parcelon/share/Workers.h"
#include "parcelon/stream/DiscardSink.h"
#include "parcelon/stream/Filter.h"

namespace parcelon {
namespace {

constexpr word16 PROGRESS_STEP = 16384;
// The piece sinks share this much buffer memory (counted in bytes put in; each sink holds their
// stored form, up to twice as much), so that a few pieces write in large blocks while many pieces
// together still take a bounded amount; a sink never gets less than the default 256 bytes nor more
// than 1 MiB. The bytes stored do not depend on the buffer size.
constexpr std::size_t SINK_MEMORY_BUDGET = std::size_t{8} << 20;
constexpr std::size_t LARGEST_SINK_BUFFER = std::size_t{1} << 20;

std::size_t SinkBufferSize(int total) {
    return std::clamp(SINK_MEMORY_BUDGET / static_cast<std::size_t>(total), TransientFileSink::BUFFER_SIZE,
                      LARGEST_SINK_BUFFER);
}

// Passes the input on unchanged, every slice whole to the parcelon fork, and, at the end of input,
// gives the digest of FILECRC, which the slice reader has folded every byte into, to `digest`; both
// are borrowed. After each slice the chunked chains, when the pieces have them (borrowed), encode
// what the fork gave them. The fork becomes owned by this filter.
class FileDigestTap : public SliceFilter {
public:
    FileDigestTap(CRC32& fileCrc, FileDigest& digest, ParcelonFork* dispersal, ChunkedPieceChains* chunked)
        : SliceFilter(dispersal), dispersal(*dispersal), fileCrc(fileCrc), digest(digest), chunked(chunked) {}
    void PutByte(byte b) override { PutBytes(&b, 1); }
    void PutBytes(const byte* data, word16 length) override { PutSpan({data, length}); }
    void PutSpan(std::span<const byte> data) override {
        dispersal.PutSpan(data);
        if (chunked) chunked->EncodeHeld();
    }
    void EndInput() override;

private:
    ParcelonFork& dispersal;  // the attachment
    CRC32& fileCrc;
    FileDigest& digest;
    ChunkedPieceChains* chunked;
};

// The input the fork takes at a time. On several workers large slices give every piece a few KB of
// values per call even at 666/999, and the pool a run per few MiB: 2 MiB measured best at 140/210
// and 10/15, and the few pieces of small sets take 1 MiB at least, as every slice costs some runs
// of the pool and a round for each writer beside, whatever its size (2/3 on six cores, 64 MiB on
// tmpfs: 0.0471 s with 320 KiB slices, 0.0439 s with 1 MiB; 2 MiB was slower again). On one
// worker there is no pool to keep busy: slices within one PutBytes stay in the caches, which suits
// the few pieces of small sets best, and with more pieces needed the slice grows so that every
// piece still gets 2 KiB of values (some 40 Base64 lines) a call, where 64 KiB gave each of the
// 999 pieces of 666/999 98 bytes, a few Base64 groups and a flush every 80 calls.
constexpr std::size_t PARALLEL_SLICE = std::size_t{2} << 20;
constexpr std::size_t LEAST_PARALLEL_SLICE = std::size_t{1} << 20;
constexpr std::size_t PARALLEL_SLICE_PER_NEEDED = std::size_t{160} << 10;
constexpr std::size_t SERIAL_SLICE = 65535;
constexpr std::size_t SERIAL_SLICE_PER_NEEDED = std::size_t{2} << 10;

// The bytes of 16 k - 1 groups of `needed` symbols for the largest k that keeps a slice within the
// target for the worker count (at least one block): the matrix kernels take 16 groups at a time,
// and with the partial group that the fork carries over (and a few escaped words) such a slice
// completes 16 k - 1 or 16 k groups, so that hardly a product is spent on the zeros of a last
// partial block.
std::size_t SliceBytes(int needed, int workers) {
    const std::size_t groupBytes = 2 * static_cast<std::size_t>(needed);
    const auto scaled = [needed](std::size_t perNeeded) { return perNeeded * static_cast<std::size_t>(needed); };
    const std::size_t target = workers > 1 ? std::clamp(scaled(PARALLEL_SLICE_PER_NEEDED), LEAST_PARALLEL_SLICE, PARALLEL_SLICE)
                                           : std::clamp(scaled(SERIAL_SLICE_PER_NEEDED), SERIAL_SLICE, PARALLEL_SLICE);
    const std::size_t wholeGroups = target / groupBytes;
    const std::size_t blocks = (wholeGroups + 1) / 16;
    return blocks == 0 ? std::max<std::size_t>(wholeGroups, 1) * groupBytes : (16 * blocks - 1) * groupBytes;
}

// Splitting a file whose name is one of its own piece names would truncate the input before it is
// read; returns the first such piece name, or an empty string. The names are looked up on the
// workers: a thousand lookups take some 2 ms on one thread.
std::string PieceThatIsTheInput(const struct stat& input, const std::string& prefix, int total, WorkerPool* pool) {
    std::vector<char> isInput(static_cast<std::size_t>(total), 0);
    ForEachIndex(pool, static_cast<std::size_t>(total), [&](std::size_t i) {
        struct stat piece{};
        isInput[i] = ::stat(PieceName(prefix, static_cast<int>(i) + 1).c_str(), &piece) == 0 && piece.st_dev == input.st_dev &&
                     piece.st_ino == input.st_ino;
    });
    const auto first = std::find(isInput.begin(), isInput.end(), 1);
    return first == isInput.end() ? std::string{} : PieceName(prefix, static_cast<int>(first - isInput.begin()) + 1);
}

void FileDigestTap::EndInput() {
    fileCrc.EmitDigest(digest.bytes.data());
    digest.text = UpperHex(digest.bytes);
}

// Builds the header, with both checksum fields blank, and the chain of piece k; a piece that is not
// wanted gets a sink that swallows it. The returned object is to be owned by the parcelon fork.
// Where piece k goes, as the request's callbacks say (asked on the calling thread only): its open
// file, or else its name; neither for a piece that is not written.
struct PieceTarget {
    int descriptor = -1;
    std::string name;
};

PieceHeaderFields FieldsOf(int k, const PieceSetRequest& request) { return {request.baseName, k, request.needed, request.total}; }

// A named piece's file is made by `maker` (borrowed), as its job `job`, and written through its
// descriptor; an open one gets its header here. With `chunked` (borrowed) the piece gets one of its
// chains, whose sink only buffers the last lines: the chunks go to the file as they are.
BufferedTransformation* BuildPiece(int k, const PieceSetRequest& request, const PieceTarget& target,
                                   PieceDataChecksum& checksum, const FileDigest& fileDigest, const PieceFileMaker& maker,
                                   std::size_t job, ChunkedPieceChains* chunked) {
    const int descriptor = target.descriptor;
    if (descriptor < 0 && target.name.empty()) return new DiscardSink;
    const PieceHeaderFields fields = FieldsOf(k, request);
    const std::size_t bufferSize = chunked ? TransientFileSink::BUFFER_SIZE : SinkBufferSize(request.total);
    const auto chain = [&](std::unique_ptr<TransientFileSink> sink, std::int64_t checksumsOffset) -> BufferedTransformation* {
        if (chunked) return chunked->Add(static_cast<std::size_t>(k - 1), sink.release(), checksumsOffset, fileDigest, request.needed);
        return new PieceChain(sink.release(), checksumsOffset, checksum, fileDigest, request.needed);
    };
    if (descriptor < 0) {
        const PieceHeaderOffsets layout = PieceHeaderLayout(fields);
        auto sink = std::make_unique<TransientFileSink>(-1, layout.dataStart, bufferSize);
        sink->WriteThroughOnceMade(maker.Made(job));
        return chain(std::move(sink), layout.checksumsOffset);
    }
    const PieceHeaderOffsets offsets = WritePieceHeader(descriptor, fields);
    auto sink = std::make_unique<TransientFileSink>(descriptor, offsets.dataStart, bufferSize);
    if (offsets.file) sink->RequireFile(*offsets.file);
    return chain(std::move(sink), offsets.checksumsOffset);
}

// Whether the pieces' chains are chunked over the pool (ChunkedPieceChains::Pay): with fewer chains
// than threads, whole chains would leave threads without work; with more, only where writers
// beside can take them, as chunks in the runs cost one more copy of the data and a phase of their
// own after the fork's (10/15 on six cores, 64 MiB on tmpfs: 0.0552 s chunked in the runs, 0.0522 s
// whole chains).
bool ChunkedChains(const PieceSetRequest& request, const std::vector<PieceTarget>& targets) {
    if (!request.pool || request.pool->Threads() < 2) return false;
    const auto written = std::count_if(targets.begin(), targets.end(),
                                       [](const PieceTarget& t) { return t.descriptor >= 0 || !t.name.empty(); });
    return ChunkedPieceChains::Pay(static_cast<std::size_t>(written), request.pool->Threads());
}

// The threads that make the named piece files while the split goes on: 4 measured best at
// 666/999, on disk and in memory. They leave the pool two threads when it has them, one for the
// reader ahead and one for the runs, but one makes the files beside the first batches whatever the
// pool (at 666/999 on 2 cores, 0.45 s against 0.69 s when the files are made first); with one
// thread there are none, and the files are made before the input is read.
constexpr int MAKER_THREADS = 4;

// A split holds every piece it writes open until it names them all; these are the descriptors it
// needs besides: standard input, output and error, the input, the folder, and room to spare.
constexpr int OTHER_OPEN_FILES = 16;
int MakerThreads(const WorkerPool* pool) {
    return pool && pool->Threads() > 1 ? std::clamp(pool->Size() - 2, 1, MAKER_THREADS) : 0;
}

}  // namespace

bool WritePieceSet(const PieceSetRequest& request, const MidRun& midRun) {
    const auto total = static_cast<std::size_t>(request.total);

    // FILECRC and the checksums of the piece data outlive the chain whose filters and sinks borrow
    // them; every piece completes its header from them when the end of input reaches it.
    CRC32 fileCrc;
    FileDigest fileDigest;
    std::vector<PieceDataChecksum> dataChecksums(total);
    std::vector<PieceTarget> targets(total);
    for (int k = 1; k <= request.total; ++k) {
        PieceTarget& target = targets[static_cast<std::size_t>(k - 1)];
        if (request.pieceDescriptor) target.descriptor = request.pieceDescriptor(k);
        else target.name = request.pieceFile(k);
    }
    // The named pieces' files are made on threads the run's pool lends, each sink waiting for its
    // file before its first write. The headers of pieces written through open files, and the chains
    // of all, are built on the pool's threads when it has several: each allocates its own buffers.
    // Each folder of the named pieces is opened once, and every piece made and named through it.
    std::map<std::filesystem::path, OutputFolder> folders;
    std::vector<PieceFileMaker::Job> jobs;
    std::vector<std::size_t> jobOf(total, 0);
    for (std::size_t i = 0; i < total; ++i) {
        if (targets[i].descriptor >= 0 || targets[i].name.empty()) continue;
        const std::filesystem::path name(targets[i].name);
        const std::filesystem::path folderPath = name.parent_path().empty() ? std::filesystem::path(".") : name.parent_path();
        auto folder = folders.find(folderPath);
        if (folder == folders.end()) {
            std::optional<OutputFolder> opened = OutputFolder::Open(folderPath);
            if (!opened) throw WriteErr();
            folder = folders.emplace(folderPath, std::move(*opened)).first;
        }
        jobOf[i] = jobs.size();
        jobs.push_back({&folder->second, name.filename().string(), FieldsOf(static_cast<int>(i) + 1, request)});
    }
    WorkerPool* const pool = request.pool;
    PieceFileMaker maker(std::move(jobs), pool, MakerThreads(pool));
    std::optional<ChunkedPieceChains> chunked;
    if (ChunkedChains(request, targets)) chunked.emplace(total, pool);
    std::vector<BufferedTransformation*> chains(total, nullptr);
    const auto build = [&](int first, int last) {
        for (int k = first + 1; k <= last; ++k) {
            const auto i = static_cast<std::size_t>(k - 1);
            chains[i] = BuildPiece(k, request, targets[i], dataChecksums[i], fileDigest, maker, jobOf[i],
                                   chunked ? &*chunked : nullptr);
        }
    };
    std::unique_ptr<SliceReader> pass;
    try {
        const int workers = pool ? std::min(pool->Size(), request.total) : 1;
        if (workers > 1) {
            const int ranges = std::min(request.total, 4 * workers);
            pool->Run(ranges, [&](int range) {
                build(static_cast<int>(static_cast<long long>(request.total) * range / ranges),
                      static_cast<int>(static_cast<long long>(request.total) * (range + 1) / ranges));
            });
        } else {
            build(0, request.total);
        }
        auto* dispersal = new ParcelonFork(request.needed, request.total, chains.data(), DefaultKernel(), {pool});
        chains.clear();  // owned by the parcelon fork from here on
        // The chains share nothing, and the progress and FILECRC stay on the input side, so the
        // chains may be fed, and finished, on several threads; with more than one worker the input
        // is read and checksummed ahead, while the chains take the slice before.
        dispersal->SetParallelOutputs(true);
        pass = std::make_unique<SliceReader>(request.inputDescriptor, request.inputFile,
                                             SliceBytes(request.needed, pool ? pool->Threads() : 1), fileCrc, pool,
                                             new FileDigestTap(fileCrc, fileDigest, dispersal, chunked ? &*chunked : nullptr),
                                             request.inputLength < 0 ? SliceReader::WHOLE_FILE
                                                                     : static_cast<std::uint64_t>(request.inputLength));
    } catch (...) {
        for (BufferedTransformation* chain : chains) delete chain;
        throw;
    }

    word16 produced = pass->Produce(PROGRESS_STEP);
    if (midRun) {
        maker.AwaitAll();  // so that a test sees every piece as it is mid-run
        midRun();
    }
    for (; produced != 0; produced = pass->Produce(PROGRESS_STEP))
        if (request.showProgress) std::cout << '.' << std::flush;
    pass->Finish();
    // Every piece is complete and flushed: only now do the new pieces take their names.
    const bool name = !request.mayName || request.mayName();
    if (name) maker.NameAll();
    if (request.showProgress) std::cout << "*\n" << std::flush;
    return name;
}

SplitInput::SplitInput(const char* fileName)
    : descriptor(::open(fileName, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)) {
    if (descriptor < 0) return;
    if (::fstat(descriptor, &atOpen) != 0) {
        ::close(descriptor);
        descriptor = -1;
        return;
    }
    // The flag kept the open from waiting for a FIFO's writer; reads of a regular file go on as usual.
    if (IsRegular()) ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
}

SplitInput::~SplitInput() {
    if (descriptor >= 0) ::close(descriptor);
}

bool SplitInput::Unchanged() const {
    struct stat now{};
    const auto same = [](const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; };
    return ::fstat(descriptor, &now) == 0 && now.st_size == atOpen.st_size && same(now.st_mtim, atOpen.st_mtim) &&
           same(now.st_ctim, atOpen.st_ctim);
}

bool SplitFile(std::int64_t total, std::int64_t needed, const char* fileName, const SplitInput& input, WorkerPool* pool,
               const MidRun& midRun) {
    if (total > MAX_PIECES) {
        std::cerr << "Cannot handle more than 999 pieces.  Try a larger piece size.\n";
        return false;
    }
    const std::string prefix = PieceNamePrefix(BaseName(fileName));
    const int pieces = static_cast<int>(total);
    if (const std::string clash = PieceThatIsTheInput(input.AtOpen(), prefix, pieces, pool); !clash.empty()) {
        std::cerr << "Error: piece file " << clash << " would overwrite the input file.\n";
        return false;
    }
    if (const std::uint64_t limit = OpenFileLimit(); limit < static_cast<std::uint64_t>(pieces) + OTHER_OPEN_FILES) {
        std::cerr << "Error: splitting " << fileName << " into " << pieces << " pieces needs "
                  << pieces + OTHER_OPEN_FILES << " open files, but only " << limit
                  << " are allowed; raise the limit (ulimit -n) or use a larger piece size.\n";
        return false;
    }
    bool named = false;
    try {
        PieceSetRequest request{fileName, BaseName(fileName), static_cast<int>(needed), pieces,
                                [&prefix](int k) { return PieceName(prefix, k); }, true};
        request.inputDescriptor = input.Descriptor();
        request.pool = pool;
        request.inputLength = input.Length();  // as announced, even if the file grows meanwhile
        // Pieces made from an input that changed under the run would rebuild nothing: they are
        // never named.
        request.mayName = [&input] { return input.Unchanged(); };
        named = WritePieceSet(request, midRun);
    } catch (const OpenErr&) {
        std::cerr << "Error opening " << fileName << ".\n";
        return false;
    } catch (const ReadErr&) {
        std::cerr << "Error reading " << fileName << ".\n";
        return false;
    } catch (const WriteErr&) {
        std::cerr << "Error writing output files." << std::endl;
        return false;
    }
    if (named) return true;
    std::cerr << "Error: " << fileName << " changed while it was being split.\n";
    return false;
}

}  // namespace parcelon
