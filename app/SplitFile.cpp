// The dispersal run: the checksum pass, the piece headers, one chain per piece and the data pass.
#include "app/SplitFile.h"

#include <sys/stat.h>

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
#include "files/DescriptorStream.h"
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

// One pass over the input: the named file, or the request's descriptor read from its start. The
// attachment becomes owned by the source.
struct InputPass {
    InputPass(const PieceSetRequest& request, bool produceAll, BufferedTransformation* attachment) {
        if (request.inputDescriptor < 0) {
            source = std::make_unique<FileSource>(request.inputFile, produceAll, attachment);
            return;
        }
        stream = std::make_unique<DescriptorInput>(request.inputDescriptor);
        source = std::make_unique<FileSource>(*stream, produceAll, attachment);
    }
    std::unique_ptr<DescriptorInput> stream;  // declared first: the source borrows it
    std::unique_ptr<FileSource> source;
};

// The CRC-32 of the whole file as FILECRC text, and its 4 digest bytes.
std::string FileChecksum(const PieceSetRequest& request, byte (&digest)[4]) {
    CRC32 module;
    InputPass firstPass(request, true, new HashFilter(module, new ByteQueue(256)));
    firstPass.source->TakeBytes(digest, 4);
    HexEncoder hex(new ByteQueue(256));
    hex.PutBytes(digest, 4);
    char text[CRC_TEXT_LENGTH];
    hex.TakeBytes(reinterpret_cast<byte*>(text), CRC_TEXT_LENGTH);
    return std::string(text, CRC_TEXT_LENGTH);
}

// Splitting a file whose name is one of its own piece names would truncate the input before it is
// read; returns the first such piece name, or an empty string.
std::string PieceThatIsTheInput(const char* fileName, const std::string& prefix, int total) {
    struct stat input{};
    if (::stat(fileName, &input) != 0) return {};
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

void WritePieceSet(const PieceSetRequest& request) {
    byte digest[4];
    const std::string fileCrc = FileChecksum(request, digest);
    const auto total = static_cast<std::size_t>(request.total);

    // The piece checksums, each seeded with the file digest and NEEDED, outlive the chain whose hash
    // filters borrow them.
    std::vector<PieceChecksum> modules(total, PieceChecksum(digest, request.needed));
    std::vector<PieceOutput> pieces(total);
    std::vector<BufferedTransformation*> forks;
    forks.reserve(total);
    std::unique_ptr<InputPass> secondPass;
    try {
        for (int k = 1; k <= request.total; ++k)
            forks.push_back(BuildPiece(k, request, fileCrc, modules[k - 1], pieces[k - 1]));
        auto* dispersal = new ParcelonFork(request.needed, request.total, forks.data());
        forks.clear();  // owned by the parcelon fork from here on
        secondPass = std::make_unique<InputPass>(request, false, new SliceGatherer(dispersal));
    } catch (...) {
        for (BufferedTransformation* fork : forks) delete fork;
        throw;
    }

    while (secondPass->source->Produce(PROGRESS_STEP) != 0)
        if (request.showProgress) std::cout << '.' << std::flush;
    secondPass->source->Finish();
    for (PieceOutput& piece : pieces) CompletePiece(piece);
    if (request.showProgress) std::cout << "*\n" << std::flush;
}

void SplitFile(std::int64_t total, std::int64_t needed, const char* fileName) {
    if (total > MAX_PIECES) {
        std::cerr << "Cannot handle more than 999 pieces.  Try a larger piece size.\n";
        return;
    }
    const std::string prefix = PieceNamePrefix(BaseName(fileName));
    if (const std::string clash = PieceThatIsTheInput(fileName, prefix, static_cast<int>(total)); !clash.empty()) {
        std::cerr << "Error: piece file " << clash << " would overwrite the input file.\n";
        return;
    }
    try {
        WritePieceSet({fileName, BaseName(fileName), static_cast<int>(needed), static_cast<int>(total),
                       [&prefix](int k) { return PieceName(prefix, k); }, true});
    } catch (const OpenErr&) {
        std::cerr << "Error opening " << fileName << ".\n";
    } catch (const ReadErr&) {
        std::cerr << "Error reading " << fileName << ".\n";
    } catch (const WriteErr&) {
        std::cerr << "Error writing output files." << std::endl;
    }
}

}  // namespace parcelon
