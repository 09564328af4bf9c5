// SPDX-License-Identifier: MIT
// Join and Interface: endpoint plumbing and end-of-input counting.
#include "parcelon/share/Join.h"

#include <stdexcept>
#include <string>
#include <utility>

namespace parcelon {

// Funnels several input streams into one filter. Each input end stores its bytes in a queue of its
// own and then notifies the join, whose subclasses can override the notification to process what
// has arrived. Reads and attachments made on an input end go to the join's output side. Finishing
// an input only counts it down, and the last one finishes the attachment.
Interface::Interface(Join& join, ByteQueue& queue, int index)
    : join(join), queue(queue), index(static_cast<std::int16_t>(index)) {}

word32 Interface::PendingCount() const { return join.PendingCount(); }
void Interface::SwapOutput(BufferedTransformation* next) { join.SwapOutput(next); }
void Interface::AppendOutput(BufferedTransformation* next) { join.AppendOutput(next); }
void Interface::Finish() { join.NotifyInputEnd(index); }

void Interface::PutByte(byte b) {
    // Queued before the notification, so that an overriding NotifyInput already finds the byte
    // there.
    queue.PutByte(b);
    join.NotifyInput(index, 1);
}

void Interface::PutBytes(const byte* data, word16 length) {
    queue.PutBytes(data, length);
    join.NotifyInput(index, length);
}

word16 Interface::TakeByte(byte& out) { return join.TakeByte(out); }
word16 Interface::TakeBytes(byte* buffer, word16 max) { return join.TakeBytes(buffer, max); }

namespace {

int CheckedInputCount(int n) {
    RequireInRange(n, 1, Join::MAX_INPUTS, "Join", "n (inputs)");
    return n;
}

}  // namespace

// The count is checked before it is narrowed to 16 bits and before anything is reserved.
Join::Join(int n, BufferedTransformation* attachment)
    : Filter(attachment), inputCount(static_cast<std::int16_t>(CheckedInputCount(n))), openInputs(static_cast<std::int16_t>(n)) {
    queues.reserve(n);
    interfaces.reserve(n);
    unclaimed.reserve(n);
    for (int i = 0; i < n; ++i) {
        queues.push_back(std::make_unique<ByteQueue>(INPUT_NODE));
        unclaimed.push_back(std::make_unique<Interface>(*this, *queues.back(), i));
        // A plain pointer, which still finds the interface once unclaimed has given it up.
        interfaces.push_back(unclaimed.back().get());
    }
}

Join::~Join() = default;

void Join::NotifyInput(int, word16) {}

void Join::NotifyInputEnd(int) {
    // The index is ignored, so each input must end exactly once: with two inputs, one finished
    // twice would end the output early.
    if (--openInputs == 0) attachment->Finish();
}

void Join::CheckInputIndex(int index, const char* caller) const {
    if (index < 0 || index >= inputCount)
        throw std::out_of_range(std::string(caller) + ": input " + std::to_string(index) + " does not exist, the join has " +
                                std::to_string(inputCount) + " inputs");
}

Interface* Join::GetInterface(int index) {
    CheckInputIndex(index, "Join::GetInterface");
    if (Interface* handedOver = unclaimed[index].release()) return handedOver;  // now the caller's chain owns it
    // Later calls get the same pointer without ownership, valid only while its owner keeps the
    // interface.
    return interfaces[index];
}

std::unique_ptr<Interface> Join::TakeInterface(int index) {
    CheckInputIndex(index, "Join::TakeInterface");
    // Null after either GetInterface or TakeInterface has handed it over.
    if (!unclaimed[index])
        throw std::logic_error("Join::TakeInterface: input " + std::to_string(index) + " was handed over already");
    return std::move(unclaimed[index]);
}

}  // namespace parcelon
