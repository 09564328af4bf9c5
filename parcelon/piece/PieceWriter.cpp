// SPDX-License-Identifier: MIT
// Writing the text pieces of a buffer: the checksum pass, the header text, and one chain per piece
// of Base64 lines with CR LF line ends into the caller's sink.
#include "parcelon/piece/PieceWriter.h"

#include <algorithm>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string_view>

#include "parcelon/codec/Base64Encoder.h"
#include "parcelon/codec/CRC32.h"
#include "parcelon/codec/HashSpans.h"
#include "parcelon/kernels/KernelTable.h"
#include "parcelon/piece/PieceChecksum.h"
#include "parcelon/piece/PieceFormat.h"
#include "parcelon/piece/PieceHeader.h"
#include "parcelon/share/ShareFork.h"
#include "parcelon/stream/StreamSpans.h"
#include "parcelon/stream/DiscardSink.h"

namespace parcelon {
namespace {

// Passes bytes on to the caller's sink, which it borrows; finishing it does not finish the sink,
// since the end line is still to come.
class BorrowedSink : public Sink {
public:
    explicit BorrowedSink(BufferedTransformation& target) : target(target) {}
    void PutByte(byte b) override { target.PutByte(b); }
    void PutBytes(const byte* data, word16 length) override { target.PutBytes(data, length); }
    void Finish() override {}

private:
    BufferedTransformation& target;
};

// Passes text on with every line feed as CR LF, as a piece file stores it, by the line-end kernel
// that the piece files' sinks use. The attachment becomes owned by this filter; it owns the block
// that the stored text passes through.
class CrLfLineEnds : public Filter {
public:
    explicit CrLfLineEnds(BufferedTransformation* attachment)
        : Filter(attachment), storeLineEnds(Kernels(DefaultKernel()).storeLineEnds), stored(STORED_SIZE) {}
    void PutByte(byte b) override { PutBytes(&b, 1); }
    void PutBytes(const byte* data, word16 length) override {
        for (std::size_t left = length; left != 0;) {
            const LineEndsStored step = storeLineEnds(data, left, stored.data(), STORED_SIZE);
            attachment->PutBytes(stored.data(), static_cast<word16>(step.stored));
            data += step.consumed;
            left -= step.consumed;
        }
    }

private:
    // Room for a whole line and its CR LF; the kernel stores at least one byte a call.
    static constexpr std::size_t STORED_SIZE = 4096;
    LineEndsStored (*storeLineEnds)(const byte* in, std::size_t length, byte* out, std::size_t room);
    SecBlock<byte> stored;
};

void CheckOptions(const PieceSetOptions& o) {
    if (!(1 <= o.needed && o.needed <= o.total && o.total <= MAX_PIECES))
        throw std::invalid_argument("pieces: NEEDED " + std::to_string(o.needed) + " and TOTAL " +
                                    std::to_string(o.total) + " are not 1 <= NEEDED <= TOTAL <= 999");
    if (o.baseName.size() >= FILENAME_LENGTH || o.baseName.find_first_of(CRLF) != std::string::npos)
        throw std::invalid_argument("pieces: the name must be at most 255 characters on one line");
}

// The parcelon fork over input, with output k - 1 made by makeOutput(k) and owned by the fork.
template <typename MakeOutput>
void Disperse(std::span<const byte> input, const PieceSetOptions& options, MakeOutput makeOutput) {
    std::vector<std::unique_ptr<BufferedTransformation>> made;
    for (int k = 1; k <= options.total; ++k) made.push_back(makeOutput(k));
    std::vector<BufferedTransformation*> outputs;
    for (auto& output : made) outputs.push_back(output.release());
    ParcelonFork fork(options.needed, options.total, outputs.data());
    PutAll(fork, input);
    fork.Finish();
}

}  // namespace

void WritePieces(std::span<const byte> input, const PieceSetOptions& options, const PieceSinkChooser& sinkFor) {
    CheckOptions(options);
    std::vector<BufferedTransformation*> sinks;
    for (int k = 1; k <= options.total; ++k) sinks.push_back(sinkFor(k));

    PieceHeader header;
    header.fileName = options.baseName;
    header.needed = options.needed;
    header.total = options.total;
    CRC32 fileCrc;
    HashAll(fileCrc, input);
    fileCrc.EmitDigest(header.fileDigest.data());

    // First pass: the piece checksums of the wanted pieces.
    std::vector<PieceChecksum> checksums(sinks.size(), PieceChecksum(header.fileDigest, options.needed));
    Disperse(input, options, [&](int k) -> std::unique_ptr<BufferedTransformation> {
        if (!sinks[k - 1]) return std::make_unique<DiscardSink>();
        return std::make_unique<ChecksumSink<PieceChecksum>>(checksums[k - 1]);
    });

    // Second pass: every wanted piece from its header to its end line.
    Disperse(input, options, [&](int k) -> std::unique_ptr<BufferedTransformation> {
        BufferedTransformation* sink = sinks[k - 1];
        if (!sink) return std::make_unique<DiscardSink>();
        header.pieceNo = k;
        header.pieceDigest = checksums[k - 1].Digest();
        for (const std::string& line : CanonicalHeaderLines(header)) {
            PutAll(*sink, std::string_view(line));
            PutAll(*sink, CRLF);
        }
        return std::make_unique<Base64Encoder>(new CrLfLineEnds(new BorrowedSink(*sink)), Base64Encoder::Output::Blocks);
    });
    for (BufferedTransformation* sink : sinks) {
        if (!sink) continue;
        PutAll(*sink, PIECE_END_LINE);
        PutAll(*sink, CRLF);
        sink->Finish();
    }
}

namespace {

// Writes what it receives to a borrowed standard stream and flushes it when finished.
class StreamSink : public Sink {
public:
    explicit StreamSink(std::ostream& out) : out(out) {}
    void PutByte(byte b) override { out.put(static_cast<char>(b)); }
    void PutBytes(const byte* data, word16 length) override { out.write(reinterpret_cast<const char*>(data), length); }
    void EndInput() override { out.flush(); }

private:
    std::ostream& out;
};

// Gathers what it receives into a borrowed string.
class StringSink : public Sink {
public:
    explicit StringSink(std::string& text) : text(text) {}
    void PutByte(byte b) override { text.push_back(static_cast<char>(b)); }
    void PutBytes(const byte* data, word16 length) override { text.append(reinterpret_cast<const char*>(data), length); }

private:
    std::string& text;
};

}  // namespace

void WritePiecesToStreams(std::span<const byte> input, const PieceSetOptions& options,
                          const PieceStreamChooser& streamFor) {
    std::vector<std::unique_ptr<StreamSink>> sinks;
    WritePieces(input, options, [&](int k) -> BufferedTransformation* {
        std::ostream* out = streamFor(k);
        if (!out) return nullptr;
        sinks.push_back(std::make_unique<StreamSink>(*out));
        return sinks.back().get();
    });
}

std::vector<std::string> PieceTexts(std::span<const byte> input, const PieceSetOptions& options) {
    CheckOptions(options);
    std::vector<std::string> texts(static_cast<std::size_t>(options.total));
    std::vector<std::unique_ptr<StringSink>> sinks;
    WritePieces(input, options, [&](int k) -> BufferedTransformation* {
        sinks.push_back(std::make_unique<StringSink>(texts[static_cast<std::size_t>(k - 1)]));
        return sinks.back().get();
    });
    return texts;
}

}  // namespace parcelon
