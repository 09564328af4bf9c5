// SPDX-License-Identifier: MIT
// BlockFilterBase: gathering blocks and the two end-of-input completions.
#include "parcelon/stream/BlockFilterBase.h"

#include <algorithm>

namespace parcelon {

BlockFilterBase::BlockFilterBase(BlockProcessor& processor, BufferedTransformation* attachment)
    : Filter(attachment), processor(&processor), blockBuffer(processor.BlockLength()) {
    // FinishStripPadding transforms the whole buffer even when it was never filled; zeroing it keeps
    // that output from depending on leftover memory.
    std::fill_n(blockBuffer.data(), BlockLength(), byte{0});
}

void BlockFilterBase::PutByte(byte b) {
    if (BlockFull()) FlushBlock();
    blockBuffer[bufferedCount++] = b;
}

// Copies whole runs at a time; a full block still goes out only when the byte after it arrives.
void BlockFilterBase::PutBytes(const byte* data, word16 length) {
    while (length != 0) {
        if (BlockFull()) FlushBlock();
        const word16 n = std::min<word16>(length, static_cast<word16>(BlockLength() - bufferedCount));
        std::copy_n(data, n, blockBuffer.data() + bufferedCount);
        bufferedCount = static_cast<word16>(bufferedCount + n);
        data += n;
        length = static_cast<word16>(length - n);
    }
}

void BlockFilterBase::FlushBlock() {
    processor->TransformBlock(blockBuffer.data());
    attachment->PutBytes(blockBuffer.data(), BlockLength());
    bufferedCount = 0;
}

void BlockFilterBase::FinishPadded() {
    if (BlockFull()) FlushBlock();
    const word16 padding = static_cast<word16>(BlockLength() - bufferedCount);
    std::fill_n(blockBuffer.data() + bufferedCount, padding, static_cast<byte>(padding));
    FlushBlock();
}

void BlockFilterBase::FinishStripPadding() {
    processor->TransformBlock(blockBuffer.data());
    byte& last = blockBuffer[BlockLength() - 1];
    word16 padding = last;
    if (padding > BlockLength()) {  // not a padding count: keep the whole block, its last byte cleared
        last = 0;
        padding = 0;
    }
    attachment->PutBytes(blockBuffer.data(), static_cast<word16>(BlockLength() - padding));
    bufferedCount = 0;
}

}  // namespace parcelon
