// SPDX-License-Identifier: MIT
// ProgressFilter: passes a stream on unchanged and shows a dot for every 16384 bytes begun.
#pragma once

#include <cstdint>

#include "parcelon/stream/Filter.h"

namespace parcelon {

class RunReport;

// A pass-through filter that, given a report, has it show a dot each time a further block of 16384
// bytes begins to go through. The report is borrowed, and may be null for a rebuild that shows no
// progress; the attachment becomes owned by this filter.
class ProgressFilter : public Filter {
public:
    static constexpr std::uint64_t STEP = 16384;

    ProgressFilter(BufferedTransformation* attachment, RunReport* report) : Filter(attachment), report(report) {}

    void PutByte(byte b) override { PutBytes(&b, 1); }
    void PutBytes(const byte* data, word16 length) override;
    std::uint64_t BytesPassed() const { return passed; }

private:
    RunReport* report;
    std::uint64_t passed = 0;
};

}  // namespace parcelon
