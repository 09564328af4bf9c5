// The dispersal run: the checksum pass, the piece headers, one chain per piece and the data pass.
#include "app/SplitFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/PieceFile.h"
#include "app/TransientFileSink.h"
#include "codec/Base64Encoder.h"
#include "codec/CRC32.h"
#include "codec/HashFilter.h"
#include "codec/HexEncoder.h"
#include "files/FileErrors.h"
#include "files/FileSource.h"
#include "piece/PieceChecksum.h"
#include "share/Fork.h"
#include "share/ShareFork.h"
#include "stream/ByteQueue.h"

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
constexpr int CRC_TEXT_LENGTH = 8;

// The two branches of one piece, borrowed from the chain that owns them; null for a piece that is
// not written.
struct PieceOutput {
    TransientFileSink* sink = nullptr;
    HashFilter* checksum = nullptr;
    std::int64_t checksumOffset = 0;
};

// Swallows the stream of a piece that is not wanted.
class DiscardSink : public Sink {
public:
    void PutByte(byte) override {}
    void PutBytes(const byte*, word16) override {}
};

// Gathers the blocks that the file source reads into slices of three progress steps, so that the
// parcelon fork evaluates many groups at once and every piece chain receives long blocks; the bytes
// and their order do not change. A slice is passed on as soon as it is full, the last one at the end
// of input. The attachment becomes owned by this filter.
class SliceGatherer : public Filter {
public:
    explicit SliceGatherer(BufferedTransformation* attachment) : Filter(attachment), gathered(SLICE) {}

    void PutByte(byte b) override { PutBytes(&b, 1); }
    void PutBytes(const byte* data, word16 length) override {
        while (length != 0) {
            const word16 n = std::min<word16>(length, static_cast<word16>(SLICE - used));
            std::memcpy(gathered.data() + used, data, n);
            used = static_cast<word16>(used + n);
            data += n;
            length = static_cast<word16>(length - n);
            if (used == SLICE) PassOn();
        }
    }
    void EndInput() override { PassOn(); }

private:
    static constexpr word16 SLICE = 3 * PROGRESS_STEP;  // within the 65535 bytes of one PutBytes

    void PassOn() {
        if (used != 0) attachment->PutBytes(gathered.data(), used);
        used = 0;
    }

    SecBlock<byte> gathered;
    word16 used = 0;
};

// A pass over the whole input, by its descriptor when the request has one.
std::unique_ptr<FileSource> InputPass(const PieceSetRequest& request, bool produceAll,
                                      BufferedTransformation* attachment) {
    if (request.inputDescriptor >= 0)
        return std::make_unique<FileSource>(request.inputDescriptor, produceAll, attachment);
    return std::make_unique<FileSource>(request.inputFile, produceAll, attachment);
}

// The CRC-32 of the whole file as FILECRC text, and its 4 digest bytes.
std::string FileChecksum(const PieceSetRequest& request, byte (&digest)[4]) {
    CRC32 module;
    const std::unique_ptr<FileSource> firstPass = InputPass(request, true, new HashFilter(module, new ByteQueue(256)));
    firstPass->TakeBytes(digest, 4);
    HexEncoder hex(new ByteQueue(256));
    hex.PutBytes(digest, 4);
    char text[CRC_TEXT_LENGTH];
    hex.TakeBytes(reinterpret_cast<byte*>(text), CRC_TEXT_LENGTH);
    return std::string(text, CRC_TEXT_LENGTH);
}

// Splitting a file whose name is one of its own piece names would truncate the input before it is
// read; returns the first such piece name, or an empty string.
std::string PieceThatIsTheInput(const struct stat& input, const std::string& prefix, int total) {
    for (int k = 1; k <= total; ++k) {
        const std::string name = PieceName(prefix, k);
        struct stat piece{};
        if (::stat(name.c_str(), &piece) == 0 && piece.st_dev == input.st_dev && piece.st_ino == input.st_ino)
            return name;
    }
    return {};
}

// Builds the header and the chain of piece k: a two-way fork into the Base64 text written by the
// piece's sink and into the piece checksum; a piece that is not wanted gets a sink that swallows it.
// The returned object is to be owned by the parcelon fork.
BufferedTransformation* BuildPiece(int k, const PieceSetRequest& request, const std::string& fileCrc,
                                   PieceChecksum& module, PieceOutput& out) {
    const int descriptor = request.pieceDescriptor ? request.pieceDescriptor(k) : -1;
    const std::string name = request.pieceDescriptor ? std::string() : request.pieceFile(k);
    if (descriptor < 0 && name.empty()) {
        out = {};
        return new DiscardSink;
    }
    const PieceHeaderFields fields{request.baseName, k, request.needed, request.total, fileCrc};
    const PieceHeaderOffsets offsets = descriptor >= 0 ? WritePieceHeader(descriptor, fields) : WritePieceHeader(name.c_str(), fields);
    out.checksumOffset = offsets.checksumOffset;
    out.sink = descriptor >= 0 ? new TransientFileSink(descriptor, offsets.dataStart, SinkBufferSize(request.total))
                               : new TransientFileSink(name.c_str(), offsets.dataStart, SinkBufferSize(request.total));
    if (offsets.file) out.sink->RequireFile(*offsets.file);
    auto* encoder = new Base64Encoder(out.sink, Base64Encoder::Output::Blocks);
    out.checksum = new HashFilter(module, new HexEncoder(new ByteQueue(10)));
    BufferedTransformation* branches[2] = {encoder, out.checksum};
    return new Fork(2, branches);
}

void CompletePiece(PieceOutput& piece) {
    if (!piece.sink) return;
    const std::string endLine = std::string(PIECE_END_LINE) + "\n";
    piece.sink->PutBytes(reinterpret_cast<const byte*>(endLine.data()), static_cast<word16>(endLine.size()));
    byte crcText[CRC_TEXT_LENGTH];
    piece.checksum->TakeBytes(crcText, CRC_TEXT_LENGTH);
    piece.sink->OverwriteAt(crcText, CRC_TEXT_LENGTH, piece.checksumOffset);
}

}  // namespace

void WritePieceSet(const PieceSetRequest& request, const BetweenPasses& betweenPasses) {
    byte digest[4];
    const std::string fileCrc = FileChecksum(request, digest);
    if (betweenPasses) betweenPasses();
    const auto total = static_cast<std::size_t>(request.total);

    // The piece checksums, each seeded with the file digest and NEEDED, outlive the chain whose hash
    // filters borrow them.
    std::vector<PieceChecksum> modules(total, PieceChecksum(digest, request.needed));
    std::vector<PieceOutput> pieces(total);
    std::vector<BufferedTransformation*> forks;
    forks.reserve(total);
    std::unique_ptr<FileSource> secondPass;
    try {
        for (int k = 1; k <= request.total; ++k)
            forks.push_back(BuildPiece(k, request, fileCrc, modules[k - 1], pieces[k - 1]));
        auto* dispersal = new ParcelonFork(request.needed, request.total, forks.data());
        forks.clear();  // owned by the parcelon fork from here on
        secondPass = InputPass(request, false, new SliceGatherer(dispersal));
    } catch (...) {
        for (BufferedTransformation* fork : forks) delete fork;
        throw;
    }

    while (secondPass->Produce(PROGRESS_STEP) != 0)
        if (request.showProgress) std::cout << '.' << std::flush;
    secondPass->Finish();
    for (PieceOutput& piece : pieces) CompletePiece(piece);
    if (request.showProgress) std::cout << "*\n" << std::flush;
}

SplitInput::SplitInput(const char* fileName) : descriptor(::open(fileName, O_RDONLY | O_CLOEXEC)) {
    if (descriptor >= 0 && ::fstat(descriptor, &atOpen) != 0) {
        ::close(descriptor);
        descriptor = -1;
    }
}

SplitInput::~SplitInput() {
    if (descriptor >= 0) ::close(descriptor);
}

off_t SplitInput::Length() const {
    return S_ISDIR(atOpen.st_mode) ? -1 : ::lseek(descriptor, 0, SEEK_END);
}

bool SplitInput::Unchanged() const {
    struct stat now{};
    const auto same = [](const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; };
    return ::fstat(descriptor, &now) == 0 && now.st_size == atOpen.st_size && same(now.st_mtim, atOpen.st_mtim) &&
           same(now.st_ctim, atOpen.st_ctim);
}

namespace {

// Pieces made from an input that changed under the run would rebuild nothing; they go again.
void RemovePieces(const std::string& prefix, int total) {
    for (int k = 1; k <= total; ++k) ::unlink(PieceName(prefix, k).c_str());
}

}  // namespace

bool SplitFile(std::int64_t total, std::int64_t needed, const char* fileName, const SplitInput& input,
               const BetweenPasses& betweenPasses) {
    if (total > MAX_PIECES) {
        std::cerr << "Cannot handle more than 999 pieces.  Try a larger piece size.\n";
        return false;
    }
    const std::string prefix = PieceNamePrefix(BaseName(fileName));
    const int pieces = static_cast<int>(total);
    if (const std::string clash = PieceThatIsTheInput(input.AtOpen(), prefix, pieces); !clash.empty()) {
        std::cerr << "Error: piece file " << clash << " would overwrite the input file.\n";
        return false;
    }
    try {
        PieceSetRequest request{fileName, BaseName(fileName), static_cast<int>(needed), pieces,
                                [&prefix](int k) { return PieceName(prefix, k); }, true};
        request.inputDescriptor = input.Descriptor();
        WritePieceSet(request, betweenPasses);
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
    if (input.Unchanged()) return true;
    RemovePieces(prefix, pieces);
    std::cerr << "Error: " << fileName << " changed while it was being split.\n";
    return false;
}

}  // namespace parcelon
