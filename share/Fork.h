// SPDX-License-Identifier: MIT
// Fork: one input copied to a fixed number of outputs, one of which is read and attached to.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "parcelon/stream/BufferedTransformation.h"

namespace parcelon {

// Everything put into a fork goes to every output in output order, and finishing the fork finishes
// every output. The read side and the attach operations refer to the selected output only (output 0
// unless SelectOutput chose another). The fork owns its outputs and destroys them with itself.
class Fork : public BufferedTransformation {
public:
    // n outputs of its own, each a ByteQueue of 256-byte nodes.
    explicit Fork(int n);
    // The n objects of outputs become owned by the fork; the array itself stays the caller's.
    Fork(int n, BufferedTransformation* const* outputs);

    word32 PendingCount() const override { return outputs[selected]->PendingCount(); }
    bool CanAttach() const override { return true; }
    // Finishes the selected output, drains it into next and destroys it; next becomes owned by the fork.
    void SwapOutput(BufferedTransformation* next) override;
    // Hands next to the far end of the selected branch; next becomes owned there.
    void AppendOutput(BufferedTransformation* next) override;
    // This fork's EndInput(), then Finish() of every output in index order.
    void Finish() override;
    void PutByte(byte b) override;
    void PutBytes(const byte* data, word16 length) override;
    word16 TakeByte(byte& out) override { return outputs[selected]->TakeByte(out); }
    word16 TakeBytes(byte* buffer, word16 max) override { return outputs[selected]->TakeBytes(buffer, max); }

    // Throws std::out_of_range for an index outside 0..n-1.
    void SelectOutput(int index);
    int OutputCount() const { return outputCount; }

protected:
    BufferedTransformation& Output(int index) { return *outputs[index]; }

private:
    std::int16_t outputCount;
    std::vector<std::unique_ptr<BufferedTransformation>> outputs;
    std::int16_t selected = 0;
};

}  // namespace parcelon
