// SPDX-License-Identifier: MIT
// BlockFilterBase and BlockProcessor: filters that transform their input in fixed-size blocks.
#pragma once

#include "parcelon/stream/Filter.h"

namespace parcelon {

// The object that transforms one block in place for a BlockFilterBase.
class BlockProcessor {
public:
    virtual ~BlockProcessor() = default;

    // Transforms the BlockLength() bytes at block in place.
    virtual void TransformBlock(byte* block) = 0;
    // The block length in bytes, at least 1.
    virtual word16 BlockLength() const = 0;

protected:
    BlockProcessor() = default;
    BlockProcessor(const BlockProcessor&) = default;
    BlockProcessor& operator=(const BlockProcessor&) = default;
};

// Gathers input into one block, has each full block transformed by the processor and passes it on.
// A full block is held until the byte after it arrives, so at the end of input the last block is
// still here for FinishPadded or FinishStripPadding, which derived filters use as their EndInput;
// the base EndInput passes nothing. The processor is only borrowed and must outlive the filter;
// the attachment becomes owned by this filter.
class BlockFilterBase : public Filter {
public:
    // The block length is asked of the processor once, here.
    explicit BlockFilterBase(BlockProcessor& processor, BufferedTransformation* attachment = nullptr);

    void PutByte(byte b) override;
    void PutBytes(const byte* data, word16 length) override;

    // Transforms the held block and passes all of it on.
    void FlushBlock();
    // Pads the last block with n bytes of value n, 1 <= n <= block length, and flushes it; a full
    // held block goes out first, so the padding then fills a block of its own.
    void FinishPadded();
    // Transforms the last block and passes it on without the padding its last byte counts.
    void FinishStripPadding();

private:
    word16 BlockLength() const { return static_cast<word16>(blockBuffer.Size()); }
    bool BlockFull() const { return bufferedCount == BlockLength(); }

    BlockProcessor* processor;
    SecBlock<byte> blockBuffer;
    word16 bufferedCount = 0;
};

}  // namespace parcelon
