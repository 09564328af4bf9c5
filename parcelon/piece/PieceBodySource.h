// SPDX-License-Identifier: MIT
// PieceBodySource: a source that produces the Base64 body lines of a piece file.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "parcelon/piece/PieceCheck.h"
#include "parcelon/codec/Base64Decoder.h"
#include "parcelon/piece/LineReader.h"
#include "parcelon/piece/PieceBodyScanner.h"
#include "parcelon/piece/PieceFormat.h"
#include "parcelon/kernels/KernelChoice.h"
#include "parcelon/stream/Filter.h"

namespace parcelon {

// Reads a piece text (a piece file, or a piece found in another text) that has been checked, skips its four header lines and produces its data
// lines, each followed by a line feed, up to the end line, or with Output::Data the bytes they
// decode to (full lines decoded straight from the reader's buffer, any other line through a Base64
// decoder of its own, which every later line then takes too); the output goes to the attachment in
// blocks of up to GATHER_SIZE bytes. The attachment becomes owned by this source; the file is owned
// too and closed with it.
// Given a check (borrowed) of a piece whose header alone was checked, it also makes CheckPiece's
// checks on the lines as they pass, by the rules of its PieceBodyScanner, records their number in
// the check and throws PieceRejected (from piece/PieceDataCheck.h) for a piece that fails them or
// cannot be read.
class PieceBodySource : public Source {
public:
    enum class Output { Text, Data };

    PieceBodySource(PieceText piece, BufferedTransformation* attachment = nullptr,
                    PieceCheck* checking = nullptr, KernelChoice kernel = DefaultKernel(), Output output = Output::Text);

    // Produces whole lines until at least count bytes have gone out or the body ends.
    word16 Produce(word16 count) override;
    word32 ProduceAll() override;

private:
    // Room for the lines of one Produce(4096) and for the longest line the reader gives.
    static constexpr std::size_t GATHER_SIZE = 64 * FULL_LINE_WITH_LF;
    static_assert(GATHER_SIZE > LineReader::DEFAULT_MAX_LINE);

    // Room in gathered for the full lines that reach count, or none while the line decoder is in use.
    FullLineRoom RoomForFullLines(std::size_t produced, std::size_t count);
    // The end of the body: with Output::Data, what the line decoder still holds.
    void EndBody();
    void PassOnDecoded();
    void Gather(std::string_view line);
    void PassOn();
    // With a check: the body must end in the end line, with nothing after it, and hold a data line.
    void CheckEnd(const BodyEvent& end);

    LineReader reader;
    PieceBodyScanner scanner;  // over reader
    PieceCheck* checking;
    std::unique_ptr<Base64Decoder> lineDecoder;  // Output::Data only; set once a line went through it
    bool decoding;  // Output::Data
    bool bodyEnded = false;
    SecBlock<byte> gathered;  // whole lines with their line feeds, not yet passed on
    std::size_t gatheredSize = 0;
};

}  // namespace parcelon
