// SPDX-License-Identifier: MIT
// Fork: copying one stream to several owned outputs.
#include "parcelon/share/Fork.h"

#include <stdexcept>
#include <string>

#include "parcelon/stream/ByteQueue.h"

namespace parcelon {

Fork::Fork(int n) : outputCount(static_cast<std::int16_t>(n)), outputs(n) {
    for (auto& output : outputs) output = std::make_unique<ByteQueue>(256);
}

Fork::Fork(int n, BufferedTransformation* const* outputs) : outputCount(static_cast<std::int16_t>(n)) {
    // Once the room is reserved no emplace_back can throw, so the fork takes over all n objects or none.
    this->outputs.reserve(n);
    for (int i = 0; i < n; ++i) this->outputs.emplace_back(outputs[i]);
}

void Fork::SwapOutput(BufferedTransformation* next) {
    std::unique_ptr<BufferedTransformation>& output = outputs[selected];
    output->Finish();
    output->DrainTo(*next);
    output.reset(next);
}

void Fork::AppendOutput(BufferedTransformation* next) {
    if (outputs[selected]->CanAttach())
        outputs[selected]->AppendOutput(next);
    else
        SwapOutput(next);
}

void Fork::Finish() {
    EndInput();
    for (auto& output : outputs) output->Finish();
}

void Fork::PutByte(byte b) {
    for (auto& output : outputs) output->PutByte(b);
}

void Fork::PutBytes(const byte* data, word16 length) {
    for (auto& output : outputs) output->PutBytes(data, length);
}

void Fork::SelectOutput(int index) {
    if (index < 0 || index >= outputCount)
        throw std::out_of_range("Fork::SelectOutput: output " + std::to_string(index) + " does not exist, the fork has " +
                                std::to_string(outputCount) + " outputs");
    selected = static_cast<std::int16_t>(index);
}

}  // namespace parcelon
