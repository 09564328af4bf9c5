// Base64Decoder: Base64 text back into bytes, whatever line breaks or padding it holds.
#pragma once

#include <cstdint>

#include "stream/Filter.h"

namespace parcelon {

// Gathers the values of alphabet characters in groups of four and puts the three bytes of each
// group into the attachment; every other character, "=" and line ends included, is skipped. The
// end of input decodes a final group of one to three values. The attachment becomes owned by this
// decoder.
class Base64Decoder : public Filter {
public:
    explicit Base64Decoder(BufferedTransformation* attachment = nullptr) : Filter(attachment) {}

    void PutByte(byte c) override { AddCharacter(c); }
    void PutBytes(const byte* data, word16 length) override;
    void EndInput() override;

private:
    void AddCharacter(byte c);
    void DecodeGroup();

    std::int16_t groupCount = 0;  // values waiting in group, 0 to 3 between calls
    byte group[4] = {};           // character values 0 to 63
};

}  // namespace parcelon
