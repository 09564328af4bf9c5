// SPDX-License-Identifier: MIT
// The shared transfer and word helpers of BufferedTransformation.
#include "parcelon/stream/BufferedTransformation.h"

namespace parcelon {

void BufferedTransformation::DrainTo(BufferedTransformation& target) {
    constexpr word16 kScratchSize = 256;
    SecBlock<byte> scratch(kScratchSize);  // wiped on every way out, an exception from target included
    for (word16 n; (n = TakeBytes(scratch.data(), kScratchSize)) != 0;) target.PutBytes(scratch.data(), n);
}

void BufferedTransformation::SwapOutput(BufferedTransformation*) {}
void BufferedTransformation::AppendOutput(BufferedTransformation*) {}

void BufferedTransformation::PutWord(word16 value, bool highFirst) {
    const byte high = static_cast<byte>(value >> 8), low = static_cast<byte>(value);
    PutByte(highFirst ? high : low);
    PutByte(highFirst ? low : high);
}

void BufferedTransformation::PutLongWord(word32 value, bool highFirst) {
    for (int i = 0; i < 4; ++i) {
        const int shift = highFirst ? 24 - 8 * i : 8 * i;
        PutByte(static_cast<byte>(value >> shift));
    }
}

word16 BufferedTransformation::TakeWord(word16& value, bool highFirst) {
    if (PendingCount() < 2) return 0;
    byte b[2];
    TakeBytes(b, 2);
    value = highFirst ? static_cast<word16>(b[0] << 8 | b[1]) : static_cast<word16>(b[1] << 8 | b[0]);
    return 2;
}

word16 BufferedTransformation::TakeLongWord(word32& value, bool highFirst) {
    if (PendingCount() < 4) return 0;
    byte b[4];
    TakeBytes(b, 4);
    value = 0;
    for (int i = 0; i < 4; ++i) value = (value << 8) | b[highFirst ? i : 3 - i];
    return 4;
}

word16 BufferedTransformation::Discard(word16 n) {
    byte scratch;
    word16 dropped = 0;
    while (dropped < n && TakeByte(scratch) != 0) ++dropped;
    return dropped;
}

}  // namespace parcelon
