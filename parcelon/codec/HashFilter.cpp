// SPDX-License-Identifier: MIT
// HashFilter: emitting the digest at the end of input.
#include "parcelon/codec/HashFilter.h"

namespace parcelon {

void HashFilter::EndInput() {
    const word16 n = module->DigestLength();
    SecBlock<byte> digest(n);  // the digest is user-derived data, so it is wiped after use
    module->EmitDigest(digest.data());
    attachment->PutBytes(digest.data(), module->DigestLength());
}

}  // namespace parcelon
