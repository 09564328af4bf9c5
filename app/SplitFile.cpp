// The dispersal run: the checksum pass, the piece headers, one chain per piece and the data pass.
#include "app/SplitFile.h"

#include <sys/stat.h>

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
#include "share/Fork.h"
#include "share/ShareFork.h"
#include "stream/ByteQueue.h"

namespace parcelon {
namespace {

constexpr word16 PROGRESS_STEP = 16384;
constexpr int CRC_TEXT_LENGTH = 8;

// The two branches of one piece, borrowed from the chain that owns them.
struct PieceOutput {
    TransientFileSink* sink;
    HashFilter* checksum;
    std::int64_t checksumOffset;
};

// The CRC-32 of the whole file as FILECRC text, and its 4 digest bytes.
std::string FileChecksum(const char* fileName, byte (&digest)[4]) {
    CRC32 module;
    FileSource firstPass(fileName, true, new HashFilter(module, new ByteQueue(256)));
    firstPass.TakeBytes(digest, 4);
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
// piece's sink and into the piece checksum. The returned fork is to be owned by the parcelon fork.
Fork* BuildPiece(int k, int needed, int total, const std::string& prefix, const std::string& baseName,
                 const std::string& fileCrc, const byte (&digest)[4], CRC32& module, PieceOutput& out) {
    const std::string name = PieceName(prefix, k);
    const PieceHeaderOffsets offsets = WritePieceHeader(name.c_str(), {baseName, k, needed, total, fileCrc});
    out.checksumOffset = offsets.checksumOffset;
    out.sink = new TransientFileSink(name.c_str(), offsets.dataStart);
    auto* encoder = new Base64Encoder(out.sink);
    out.checksum = new HashFilter(module, new HexEncoder(new ByteQueue(10)));
    // The piece checksum covers the file digest and `needed`, low byte first, before the data.
    out.checksum->PutBytes(digest, 4);
    out.checksum->PutByte(static_cast<byte>(needed));
    out.checksum->PutByte(static_cast<byte>(needed >> 8));
    BufferedTransformation* branches[2] = {encoder, out.checksum};
    return new Fork(2, branches);
}

void CompletePiece(PieceOutput& piece) {
    const std::string endLine = std::string(PIECE_END_LINE) + "\n";
    piece.sink->PutBytes(reinterpret_cast<const byte*>(endLine.data()), static_cast<word16>(endLine.size()));
    byte crcText[CRC_TEXT_LENGTH];
    piece.checksum->TakeBytes(crcText, CRC_TEXT_LENGTH);
    piece.sink->OverwriteAt(crcText, CRC_TEXT_LENGTH, piece.checksumOffset);
}

void RunSplit(int total, int needed, const char* fileName) {
    byte digest[4];
    const std::string fileCrc = FileChecksum(fileName, digest);
    const std::string baseName = BaseName(fileName);
    const std::string prefix = PieceNamePrefix(baseName);

    // The modules outlive the chain whose hash filters borrow them.
    std::vector<CRC32> modules(static_cast<std::size_t>(total));
    std::vector<PieceOutput> pieces(static_cast<std::size_t>(total));
    std::vector<BufferedTransformation*> forks;
    forks.reserve(static_cast<std::size_t>(total));
    std::unique_ptr<FileSource> secondPass;
    try {
        for (int k = 1; k <= total; ++k)
            forks.push_back(BuildPiece(k, needed, total, prefix, baseName, fileCrc, digest, modules[k - 1], pieces[k - 1]));
        auto* dispersal = new ParcelonFork(needed, total, forks.data());
        forks.clear();  // owned by the parcelon fork from here on
        secondPass = std::make_unique<FileSource>(fileName, false, dispersal);
    } catch (...) {
        for (BufferedTransformation* fork : forks) delete fork;
        throw;
    }

    while (secondPass->Produce(PROGRESS_STEP) != 0) std::cout << '.' << std::flush;
    secondPass->Finish();
    for (PieceOutput& piece : pieces) CompletePiece(piece);
    std::cout << "*\n" << std::flush;
}

}  // namespace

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
        RunSplit(static_cast<int>(total), static_cast<int>(needed), fileName);
    } catch (const OpenErr&) {
        std::cerr << "Error opening " << fileName << ".\n";
    } catch (const ReadErr&) {
        std::cerr << "Error reading " << fileName << ".\n";
    } catch (const WriteErr&) {
        std::cerr << "Error writing output files." << std::endl;
    }
}

}  // namespace parcelon
