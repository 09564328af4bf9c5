// SPDX-License-Identifier: MIT
// Base64Decoder: character values, group decoding and the final partial group.
#include "parcelon/codec/Base64Decoder.h"

#include <algorithm>

#include "parcelon/kernels/Base64Alphabet.h"
#include "parcelon/kernels/KernelTable.h"
#include "parcelon/kernels/LineGeometry.h"

namespace parcelon {

using kernels::BASE64_VALUES;
using kernels::FULL_LINE_DATA;
using kernels::FULL_LINE_WITH_LF;
using kernels::NO_BASE64_VALUE;

// Each pass tries the widest step first: whole lines, then whole groups, then one character.
// Decoded bytes never outlast the call; only the values of an unfinished group do, in group and
// groupCount.
void Base64Decoder::PutBytes(const byte* data, word16 length) {
    const std::size_t outSize = DECODED_SIZE;
    byte* const out = decoded.data();
    std::size_t used = 0;
    const KernelTable& table = Kernels(kernel);
    for (word16 i = 0; i < length;) {
        // Any path below may write three bytes, so this keeps room for one group. used grows in
        // multiples of 3 and so does the buffer size, so it can fill to exactly 3072 before it is
        // passed on.
        if (used + 3 > outSize) {
            attachment->PutBytes(out, static_cast<word16>(used));
            used = 0;
        }
        const std::size_t left = static_cast<std::size_t>(length - i);
        // Bulk decoding needs an empty group: values still waiting come earlier in the text and
        // must go out first.
        if (groupCount == 0 && left >= FULL_LINE_WITH_LF) {
            // Whole lines of 72 characters and a line feed, as the encoder writes them.
            const std::size_t lines = table.decodeBase64Lines(
                data + i, std::min<std::size_t>(left / FULL_LINE_WITH_LF, (outSize - used) / FULL_LINE_DATA), out + used);
            // Zero also results when fewer than 54 bytes of room remain; the group path then fills
            // the rest.
            if (lines != 0) {
                i = static_cast<word16>(i + FULL_LINE_WITH_LF * lines);
                used += FULL_LINE_DATA * lines;
                continue;
            }
        }
        if (groupCount == 0 && length - i >= 4) {
            const std::size_t room = (outSize - used) / 3;
            const std::size_t groups = table.decodeBase64Groups(data + i, std::min<std::size_t>((length - i) / 4, room), out + used);
            if (groups != 0) {
                i = static_cast<word16>(i + 4 * groups);
                used += 3 * groups;
                continue;
            }
        }
        // Taking one character guarantees progress where the bulk kernels stop. In a line ended by
        // CR LF, the groups path takes the 72 characters, then CR and LF pass here, adding
        // nothing, and the next line starts with an empty group.
        used += AddCharacterTo(data[i++], out + used);
    }
    if (used != 0) attachment->PutBytes(out, static_cast<word16>(used));
}

std::size_t Base64Decoder::AddCharacterTo(byte c, byte* out) {
    const byte v = BASE64_VALUES[c];
    if (v == NO_BASE64_VALUE) return 0;
    group[groupCount++] = v;
    if (groupCount < 4) return 0;
    // The casts drop the bits that belong to the preceding byte. "TWFu" has the values 19, 22, 5,
    // 46 and gives 77, 97, 110, which is "Man".
    out[0] = static_cast<byte>((group[0] << 2) | (group[1] >> 4));
    out[1] = static_cast<byte>((group[1] << 4) | (group[2] >> 2));
    out[2] = static_cast<byte>((group[2] << 6) | group[3]);
    groupCount = 0;
    return 3;
}

// Shares group with PutBytes, so both kinds of call may alternate within a group.
void Base64Decoder::AddCharacter(byte c) {
    const byte v = BASE64_VALUES[c];
    if (v == NO_BASE64_VALUE) return;
    group[groupCount++] = v;
    if (groupCount == 4) DecodeGroup();
}

// Four values carry 24 bits, three bytes; a final group of n values yields n - 1 bytes, and a lone
// value yields one byte of its six bits.
void Base64Decoder::DecodeGroup() {
    const byte s0 = group[0], s1 = group[1], s2 = group[2], s3 = group[3];
    attachment->PutByte(static_cast<byte>((s0 << 2) | (s1 >> 4)));
    if (groupCount > 2) attachment->PutByte(static_cast<byte>((s1 << 4) | (s2 >> 2)));
    if (groupCount > 3) attachment->PutByte(static_cast<byte>((s2 << 6) | s3));
    groupCount = 0;
}

void Base64Decoder::EndInput() {
    if (groupCount == 0) return;
    // Clears values left from an earlier group, which DecodeGroup would otherwise mix into the
    // last byte.
    for (int i = groupCount; i < 4; ++i) group[i] = 0;
    DecodeGroup();
}

}  // namespace parcelon
