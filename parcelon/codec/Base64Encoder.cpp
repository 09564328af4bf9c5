// SPDX-License-Identifier: MIT
// Base64Encoder: group encoding, padding and line ends.
#include "parcelon/codec/Base64Encoder.h"

#include <algorithm>

#include "parcelon/kernels/Base64Alphabet.h"
#include "parcelon/kernels/KernelTable.h"

namespace parcelon {

using kernels::BASE64_ALPHABET;
using kernels::BASE64_PAD;
using kernels::LINE_FEED;

Base64Encoder::Base64Encoder(BufferedTransformation* attachment, Output output, KernelChoice kernel)
    : Filter(attachment), output(output), kernel(kernel) {
    if (output == Output::Blocks) text = std::make_unique<SecBlock<byte>>(TEXT_SIZE);
}

void Base64Encoder::PutBytes(const byte* data, word16 length) {
    if (output == Output::Blocks) {
        PutBlocks(data, length);
        return;
    }
    for (word16 i = 0; i < length; ++i) AddByte(data[i]);
}

// The pending bytes and the groups of this call are encoded into a text buffer that goes to the
// attachment whenever it is nearly full and at the end of the call.
void Base64Encoder::PutBlocks(const byte* data, word16 length) {
    const std::size_t textSize = TEXT_SIZE;
    byte* const t = text->data();
    std::size_t used = 0;
    const byte* const end = data + length;
    const KernelTable& table = Kernels(kernel);
    auto makeRoom = [&] {  // room for a whole line and its line feed
        if (used + LINE_LENGTH + 1 > textSize) {
            attachment->PutBytes(t, static_cast<word16>(used));
            used = 0;
        }
    };
    auto endGroup = [&] {
        lineLength = static_cast<std::int16_t>(lineLength + 4);
        used += 4;
        if (lineLength >= LINE_LENGTH) {
            t[used++] = LINE_FEED;
            lineLength = 0;
        }
    };
    while (groupCount != 0 && data != end) {
        group[groupCount++] = *data++;
        if (groupCount == 3) {
            makeRoom();
            table.encodeBase64Groups(group, 1, t + used);
            groupCount = 0;
            endGroup();
        }
    }
    while (end - data >= 3) {
        makeRoom();
        if (lineLength == 0 && end - data >= LINE_BYTES) {
            const std::size_t lines = std::min(static_cast<std::size_t>(end - data) / LINE_BYTES,
                                               (textSize - used) / (LINE_LENGTH + 1));
            table.encodeBase64Lines(data, lines, t + used);
            used += lines * (LINE_LENGTH + 1);
            data += lines * LINE_BYTES;
            continue;
        }
        table.encodeBase64Groups(data, 1, t + used);
        data += 3;
        endGroup();
    }
    if (used != 0) attachment->PutBytes(t, static_cast<word16>(used));
    while (data != end) group[groupCount++] = *data++;
}

void Base64Encoder::AddByte(byte b) {
    group[groupCount++] = b;
    if (groupCount == 3) EncodeGroup();
}

// A group of fewer than three bytes has its missing bytes zeroed by EndInput, so the last alphabet
// character carries zero bits where no input bit falls, and "=" stands for each missing byte.
void Base64Encoder::EncodeGroup() {
    const byte b0 = group[0], b1 = group[1], b2 = group[2];
    attachment->PutByte(static_cast<byte>(BASE64_ALPHABET[b0 >> 2]));
    attachment->PutByte(static_cast<byte>(BASE64_ALPHABET[((b0 & 3) << 4) | (b1 >> 4)]));
    attachment->PutByte(groupCount > 1 ? static_cast<byte>(BASE64_ALPHABET[((b1 & 15) << 2) | (b2 >> 6)]) : BASE64_PAD);
    attachment->PutByte(groupCount > 2 ? static_cast<byte>(BASE64_ALPHABET[b2 & 63]) : BASE64_PAD);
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
