// SPDX-License-Identifier: MIT
// ProgressFilter: the progress of a stream, block by block.
#include "app/ProgressFilter.h"

#include "app/RunReport.h"

namespace parcelon {

void ProgressFilter::PutBytes(const byte* data, word16 length) {
    attachment->PutBytes(data, length);
    const std::uint64_t before = (passed + STEP - 1) / STEP;
    passed += length;
    const std::uint64_t after = (passed + STEP - 1) / STEP;
    if (report && after != before) report->Progress(passed);
}

}  // namespace parcelon
