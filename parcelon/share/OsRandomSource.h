// SPDX-License-Identifier: MIT
// OsRandomSource: random field elements drawn from the operating system's cryptographic generator.
#pragma once

#include "parcelon/share/Misc.h"
#include "parcelon/share/Polynomial.h"

namespace parcelon {

// A RandomSource over getrandom(2). Values are uniform over [min, max] by rejection: the random
// bytes of one draw are cropped to the bit length of the range and drawn again while above it.
// Random bytes are fetched in blocks into a buffer this source owns and wipes when released.
// Throws std::runtime_error when the generator fails.
class OsRandomSource : public RandomSource {
public:
    OsRandomSource();

    word16 RandomWord(word16 min, word16 max) override;

private:
    static constexpr word16 BUFFER_SIZE = 256;

    byte NextByte();
    void Refill();

    SecBlock<byte> buffer;
    word16 used;  // bytes of buffer already handed out; BUFFER_SIZE when it must be refilled
};

}  // namespace parcelon
