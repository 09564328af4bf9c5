// SPDX-License-Identifier: MIT
// HashModule: the interface of a running checksum that the hash filter feeds.
#pragma once

#include "parcelon/share/Misc.h"

namespace parcelon {

// A checksum that folds bytes in and emits a fixed-length digest. Emitting restarts it, so one
// module can checksum several messages in turn. It owns nothing.
class HashModule {
public:
    virtual ~HashModule() = default;

    virtual void HashBytes(const byte* data, word16 length) = 0;
    // Writes DigestLength() bytes to digest and restarts the checksum.
    virtual void EmitDigest(byte* digest) = 0;
    virtual word16 DigestLength() const = 0;
    // The digest of everything hashed so far plus data.
    virtual void HashAndEmit(byte* digest, const byte* data, word16 length) {
        HashBytes(data, length);
        EmitDigest(digest);
    }

protected:
    HashModule() = default;
    HashModule(const HashModule&) = default;
    HashModule& operator=(const HashModule&) = default;
};

}  // namespace parcelon
