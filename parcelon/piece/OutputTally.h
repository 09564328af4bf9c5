// SPDX-License-Identifier: MIT
// OutputTally and TallySink: the end of a rebuild's output chain, which records how many bytes the
// join wrote and their CRC-32 into a tally that the one who built the chain keeps.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "parcelon/codec/CRC32.h"
#include "parcelon/stream/BufferedTransformation.h"

namespace parcelon {

// What a join wrote: its length so far and, once the output has ended, its CRC-32.
struct OutputTally {
    std::uint64_t length = 0;
    std::array<byte, CRC32::DIGEST_SIZE> digest{};
    bool ended = false;
    bool complete = false;  // set by the owner of the join: the join read the stream's end marker
};

// A sink that hashes and counts every byte put into it and keeps nothing to read. It shares the
// tally with whoever built the chain, so the result outlives the chain, which its join owns and
// destroys.
class TallySink : public BufferedTransformation {
public:
    explicit TallySink(std::shared_ptr<OutputTally> tally) : tally(std::move(tally)) {}

    word32 PendingCount() const override { return 0; }
    void PutByte(byte b) override { PutBytes(&b, 1); }
    void PutBytes(const byte* data, word16 length) override;
    void EndInput() override;
    word16 TakeByte(byte&) override { return 0; }
    word16 TakeBytes(byte*, word16) override { return 0; }

private:
    std::shared_ptr<OutputTally> tally;
    CRC32 crc;
};

}  // namespace parcelon
