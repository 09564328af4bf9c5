// PieceBodySource: a source that produces the Base64 body lines of a piece file.
#pragma once

#include <string>

#include "app/LineReader.h"
#include "stream/Filter.h"

namespace parcelon {

// Reads a piece file that has been checked, skips its four header lines and produces its data
// lines, each followed by a line feed, up to the end line. The attachment becomes owned by this
// source; the file is owned too and closed with it.
class PieceBodySource : public Source {
public:
    PieceBodySource(const std::string& pieceFile, BufferedTransformation* attachment = nullptr);

    // Produces whole lines until at least count bytes have gone out or the body ends.
    word16 Produce(word16 count) override;
    word32 ProduceAll() override;

private:
    LineReader reader;
    bool bodyEnded = false;
    std::string line;
};

}  // namespace parcelon
