// SPDX-License-Identifier: MIT
// TallySink: counting and hashing a rebuild's output as it ends.
#include "parcelon/piece/OutputTally.h"

namespace parcelon {

void TallySink::PutBytes(const byte* data, word16 length) {
    crc.HashBytes(data, length);
    tally->length += length;
}

void TallySink::EndInput() {
    crc.EmitDigest(tally->digest.data());
    tally->ended = true;
}

}  // namespace parcelon
