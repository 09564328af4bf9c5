// SPDX-License-Identifier: MIT
// The attachment handling shared by every filter.
#include "parcelon/stream/Filter.h"

#include "parcelon/stream/ByteQueue.h"

namespace parcelon {

Filter::Filter(BufferedTransformation* attachment)
    : attachment(attachment ? attachment : new ByteQueue(256)) {}

void Filter::SwapOutput(BufferedTransformation* next) {
    attachment->Finish();
    attachment->DrainTo(*next);
    attachment.reset(next);
}

void Filter::AppendOutput(BufferedTransformation* next) {
    if (attachment->CanAttach())
        attachment->AppendOutput(next);
    else
        SwapOutput(next);
}

void Filter::Finish() {
    EndInput();
    attachment->Finish();
}

}  // namespace parcelon
