// SPDX-License-Identifier: MIT
// PieceSplitter: one pass of the parcelon fork over the fed slices, each piece's data into its
// checksum and its Base64 lines, the checksums folded into the headers at the end.
#include "parcelon/piece/PieceSplitter.h"

#include <algorithm>
#include <array>
#include <limits>
#include <stdexcept>
#include <vector>

#include "parcelon/codec/Base64Encoder.h"
#include "parcelon/codec/CRC32.h"
#include "parcelon/kernels/KernelTable.h"
#include "parcelon/piece/PieceChecksum.h"
#include "parcelon/piece/PieceCounts.h"
#include "parcelon/piece/PieceFormat.h"
#include "parcelon/piece/PieceHeader.h"
#include "parcelon/share/ShareFork.h"

namespace parcelon {
namespace {

// Appends the Base64 text it receives to a borrowed string, every line feed stored as CR LF as a
// piece file stores it, by the line-end kernel that the piece writer uses.
class StoredTextSink : public Sink {
public:
    explicit StoredTextSink(std::string& text) : text(text), storeLineEnds(Kernels(DefaultKernel()).storeLineEnds) {}
    void PutByte(byte b) override { PutBytes(&b, 1); }
    void PutBytes(const byte* data, word16 length) override {
        byte stored[STORED_SIZE];
        for (std::size_t left = length; left != 0;) {
            const LineEndsStored step = storeLineEnds(data, left, stored, STORED_SIZE);
            text.append(reinterpret_cast<const char*>(stored), step.stored);
            data += step.consumed;
            left -= step.consumed;
        }
    }

private:
    // Room for a whole line and its CR LF; the kernel stores at least one byte a call.
    static constexpr std::size_t STORED_SIZE = 4096;
    std::string& text;
    LineEndsStored (*storeLineEnds)(const byte* in, std::size_t length, byte* out, std::size_t room);
};

// The chain of one piece behind the fork: its data into the data checksum and the Base64 encoder,
// whose text gathers in the piece's pending body. Owns the encoder and through it the text sink;
// the checksum and the pending text are borrowed from the splitter.
class BodyChain : public Sink {
public:
    BodyChain(std::string& pending, PieceDataChecksum& checksum)
        : encoder(new StoredTextSink(pending), Base64Encoder::Output::Blocks), checksum(checksum) {}
    void PutByte(byte b) override { PutBytes(&b, 1); }
    void PutBytes(const byte* data, word16 length) override {
        checksum.Update(data, length);
        encoder.PutBytes(data, length);
    }
    void Finish() override { encoder.Finish(); }

private:
    Base64Encoder encoder;
    PieceDataChecksum& checksum;
};

std::string CheckedBaseName(std::string_view name) {
    if (name.empty()) throw std::invalid_argument("PieceSplitter: the name is empty; give the file's name or path");
    std::string base = BaseName(name);
    if (base.size() >= FILENAME_LENGTH || base.find_first_of(CRLF) != std::string::npos)
        throw std::invalid_argument("PieceSplitter: the name's base name must be at most 255 characters on one line");
    return base;
}

void CheckCounts(int needed, int total) {
    if (!(1 <= needed && needed <= total && total <= MAX_PIECES))
        throw std::invalid_argument("PieceSplitter: needed " + std::to_string(needed) + " and total " +
                                    std::to_string(total) + " are not 1 <= needed <= total <= " +
                                    std::to_string(MAX_PIECES));
}


}  // namespace

// The checksums and pending bodies come before the fork, whose chains borrow them.
struct PieceSplitter::State {
    State(std::string baseName, int needed, int total, std::uint64_t length)
        : baseName(std::move(baseName)), needed(needed), total(total), length(length),
          pending(static_cast<std::size_t>(total)), checksums(static_cast<std::size_t>(total)) {
        std::vector<BufferedTransformation*> chains;
        for (std::size_t k = 0; k < pending.size(); ++k) chains.push_back(new BodyChain(pending[k], checksums[k]));
        fork = std::make_unique<ParcelonFork>(needed, total, chains.data());  // owns the chains from here on
    }

    void HandOut(const BodyOutput& out) {
        for (std::size_t k = 0; k < pending.size(); ++k) {
            if (pending[k].empty()) continue;
            out(static_cast<int>(k + 1), pending[k]);
            pending[k].clear();
        }
    }

    std::string baseName;
    int needed;
    int total;
    std::uint64_t length;
    std::uint64_t fed = 0;
    bool finished = false;
    CRC32 fileCrc;
    std::array<byte, CRC32::DIGEST_SIZE> fileDigest{};
    std::vector<std::string> pending;  // each piece's body text made and not yet handed out
    std::vector<PieceDataChecksum> checksums;
    std::unique_ptr<ParcelonFork> fork;
};

PieceSplitter::PieceSplitter(std::string_view name, int needed, int total, std::uint64_t length) {
    std::string base = CheckedBaseName(name);
    CheckCounts(needed, total);
    state = std::make_unique<State>(std::move(base), needed, total, length);
}

PieceSplitter::PieceSplitter(std::string_view name, PieceSize pieceSize, Redundancy redundancy, std::uint64_t length) {
    std::string base = CheckedBaseName(name);
    const PieceCounts counts = CheckedPieceCounts("PieceSplitter", length, pieceSize, redundancy);
    state = std::make_unique<State>(std::move(base), static_cast<int>(counts.needed), static_cast<int>(counts.total),
                                    length);
}

PieceSplitter::~PieceSplitter() = default;

int PieceSplitter::Needed() const { return state->needed; }
int PieceSplitter::Total() const { return state->total; }
const std::string& PieceSplitter::FileName() const { return state->baseName; }

void PieceSplitter::Feed(std::span<const byte> bytes, const BodyOutput& out) {
    if (state->finished) throw std::logic_error("PieceSplitter::Feed: the splitter has finished; make a new one");
    if (bytes.size() > state->length - state->fed)
        throw std::invalid_argument("PieceSplitter::Feed: the bytes go past the length of " +
                                    std::to_string(state->length) + " given; give the file's true length");
    state->fed += bytes.size();
    // The CRC takes at most a word16 of bytes a call; the fork takes any span.
    for (std::span<const byte> rest = bytes; !rest.empty();) {
        const std::size_t step = std::min<std::size_t>(rest.size(), std::numeric_limits<word16>::max());
        state->fileCrc.HashBytes(rest.data(), static_cast<word16>(step));
        rest = rest.subspan(step);
    }
    state->fork->PutSpan(bytes);
    state->HandOut(out);
}

void PieceSplitter::Finish(const BodyOutput& out) {
    if (state->finished) throw std::logic_error("PieceSplitter::Finish: the splitter has finished already");
    if (state->fed != state->length)
        throw std::logic_error("PieceSplitter::Finish: " + std::to_string(state->fed) + " bytes fed of the " +
                               std::to_string(state->length) + " given; feed the whole file");
    state->finished = true;
    state->fork->Finish();
    state->fileCrc.EmitDigest(state->fileDigest.data());
    for (std::string& body : state->pending) {
        body.append(PIECE_END_LINE);
        body.append(CRLF);
    }
    state->HandOut(out);
}

std::string PieceSplitter::Header(int pieceNumber) const {
    if (!state->finished)
        throw std::logic_error("PieceSplitter::Header: the checksums are known only after Finish");
    if (pieceNumber < 1 || pieceNumber > state->total)
        throw std::invalid_argument("PieceSplitter::Header: pieceNumber " + std::to_string(pieceNumber) +
                                    " is not in 1.." + std::to_string(state->total));
    PieceHeader header;
    header.fileName = state->baseName;
    header.pieceNo = pieceNumber;
    header.needed = state->needed;
    header.total = state->total;
    header.fileDigest = state->fileDigest;
    header.pieceDigest =
        state->checksums[static_cast<std::size_t>(pieceNumber - 1)].PieceDigest(state->fileDigest, state->needed);
    std::string text;
    for (const std::string& line : CanonicalHeaderLines(header)) text.append(line).append(CRLF);
    return text;
}

}  // namespace parcelon
