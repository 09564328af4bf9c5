// Base64Encoder: bytes as Base64 text (RFC 1521) in lines of 72 characters ended by a line feed.
#pragma once

#include <cstdint>

#include "stream/Filter.h"

namespace parcelon {

// Encodes each group of three bytes as four characters and ends a line after every 18 groups; the
// end of input pads the last group with "=" and ends the last line. Every character goes to the
// attachment by its own PutByte; the encoder holds only the pending group. The attachment becomes
// owned by this encoder.
class Base64Encoder : public Filter {
public:
    static constexpr std::int16_t LINE_LENGTH = 72;

    explicit Base64Encoder(BufferedTransformation* attachment = nullptr) : Filter(attachment) {}

    void PutByte(byte b) override { AddByte(b); }
    void PutBytes(const byte* data, word16 length) override;
    void EndInput() override;

private:
    void AddByte(byte b);
    void EncodeGroup();
    void EndLine();

    std::int16_t groupCount = 0;  // bytes waiting in group, 0 to 2 between calls
    std::int16_t lineLength = 0;  // characters on the current output line
    byte group[3] = {};
};

}  // namespace parcelon
