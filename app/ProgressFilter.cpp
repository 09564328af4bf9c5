// SPDX-License-Identifier: MIT
// ProgressFilter: progress dots for a stream.
#include "parcelon/app/ProgressFilter.h"

#include "parcelon/app/RunReport.h"

namespace parcelon {

void ProgressFilter::PutBytes(const byte* data, word16 length) {
    attachment->PutBytes(data, length);
    // One dot for every step begun, as the splitting side shows one for every block it reads.
    const std::uint64_t before = (passed + STEP - 1) / STEP;
    passed += length;
    const std::uint64_t after = (passed + STEP - 1) / STEP;
    if (report && after != before) report->ProgressDots(after - before);
}

}  // namespace parcelon
