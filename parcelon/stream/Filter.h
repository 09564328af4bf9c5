// SPDX-License-Identifier: MIT
// Filter, Source and Sink: the bases between BufferedTransformation and the concrete stream classes.
#pragma once

#include <memory>

#include "parcelon/stream/BufferedTransformation.h"

namespace parcelon {

// A transformation that passes its output to exactly one attached object. The attachment given to
// the constructor becomes owned by this filter (a new 256-byte-node ByteQueue when none is given);
// the output face of a filter is that of its attachment, so a filter never holds output itself.
class Filter : public BufferedTransformation {
public:
    explicit Filter(BufferedTransformation* attachment = nullptr);

    word32 PendingCount() const override { return attachment->PendingCount(); }
    bool CanAttach() const override { return true; }
    // Finishes the old attachment, drains it into next, deletes it; next becomes owned by this filter.
    void SwapOutput(BufferedTransformation* next) override;
    // Hands next to the far end of the chain; next becomes owned there.
    void AppendOutput(BufferedTransformation* next) override;
    void Finish() override;
    word16 TakeByte(byte& out) override { return attachment->TakeByte(out); }
    word16 TakeBytes(byte* buffer, word16 max) override { return attachment->TakeBytes(buffer, max); }

    BufferedTransformation& Attachment() const { return *attachment; }

protected:
    std::unique_ptr<BufferedTransformation> attachment;
};

// A filter that produces data from an origin outside the chain. Putting bytes into it is a request
// to produce that many; the end of input is a request to produce everything that is left.
class Source : public Filter {
public:
    explicit Source(BufferedTransformation* attachment = nullptr) : Filter(attachment) {}

    void PutByte(byte) override { Produce(1); }
    void PutBytes(const byte*, word16 length) override { Produce(length); }
    void EndInput() override { ProduceAll(); }

    // Produces up to count bytes into the attachment and returns how many it produced.
    virtual word16 Produce(word16 count) = 0;
    // Produces until the origin yields nothing and returns the total.
    virtual word32 ProduceAll() = 0;
};

// An end point that consumes data and holds no output.
class Sink : public BufferedTransformation {
public:
    word32 PendingCount() const override { return 0; }
    word16 TakeByte(byte&) override { return 0; }
    word16 TakeBytes(byte*, word16) override { return 0; }
};

}  // namespace parcelon
