// SPDX-License-Identifier: MIT
// ProgressFilter: passes a stream on unchanged and tells a report how far it has come.
#pragma once

#include <cstdint>

#include "parcelon/stream/Filter.h"

namespace parcelon {

class RunReport;

// A pass-through filter that, given a report, tells it the bytes passed so far each time a further
// block of STEP bytes begins to go through: often enough for a smooth progress line, seldom enough
// that asking the clock costs nothing next to the rebuild. The report is borrowed, and may be null
// for a rebuild that shows no progress; the attachment becomes owned by this filter.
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
