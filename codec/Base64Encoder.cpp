// Base64Encoder: group encoding, padding and line ends.
#include "codec/Base64Encoder.h"

namespace parcelon {
namespace {

constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr byte PAD = '=';
constexpr byte LINE_FEED = 0x0A;

}  // namespace

void Base64Encoder::PutBytes(const byte* data, word16 length) {
    for (word16 i = 0; i < length; ++i) AddByte(data[i]);
}

void Base64Encoder::AddByte(byte b) {
    group[groupCount++] = b;
    if (groupCount == 3) EncodeGroup();
}

// A group of fewer than three bytes has its missing bytes zeroed by EndInput, so the last alphabet
// character carries zero bits where no input bit falls, and "=" stands for each missing byte.
void Base64Encoder::EncodeGroup() {
    const byte b0 = group[0], b1 = group[1], b2 = group[2];
    attachment->PutByte(static_cast<byte>(ALPHABET[b0 >> 2]));
    attachment->PutByte(static_cast<byte>(ALPHABET[((b0 & 3) << 4) | (b1 >> 4)]));
    attachment->PutByte(groupCount > 1 ? static_cast<byte>(ALPHABET[((b1 & 15) << 2) | (b2 >> 6)]) : PAD);
    attachment->PutByte(groupCount > 2 ? static_cast<byte>(ALPHABET[b2 & 63]) : PAD);
    groupCount = 0;
    lineLength = static_cast<std::int16_t>(lineLength + 4);
    if (lineLength >= LINE_LENGTH) EndLine();
}

void Base64Encoder::EndLine() {
    attachment->PutByte(LINE_FEED);
    lineLength = 0;
}

void Base64Encoder::EndInput() {
    if (groupCount != 0) {
        for (int i = groupCount; i < 3; ++i) group[i] = 0;
        EncodeGroup();
    }
    if (lineLength != 0) EndLine();
}

}  // namespace parcelon
