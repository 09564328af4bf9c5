// SPDX-License-Identifier: MIT
// BufferedTransformation: the byte-stream interface that every source, filter, sink, queue, fork and
// join implements, with the shared DrainTo transfer and the 16/32-bit word helpers.
#pragma once

#include "parcelon/share/Misc.h"

namespace parcelon {

// The abstract byte stream. Its input face takes bytes and the end of input; its output face counts,
// delivers and drains what the object holds for retrieval, first in, first out. An object handed to
// SwapOutput or AppendOutput becomes owned by a receiver that can attach (CanAttach() is true); the
// base versions ignore it and it stays the caller's. The target of DrainTo is only borrowed.
class BufferedTransformation {
public:
    virtual ~BufferedTransformation() = default;

    virtual word32 PendingCount() const = 0;
    // Moves everything the output face delivers into target, in blocks of at most 256 bytes.
    virtual void DrainTo(BufferedTransformation& target);
    virtual bool CanAttach() const { return false; }
    virtual void SwapOutput(BufferedTransformation* next);
    virtual void AppendOutput(BufferedTransformation* next);
    // Announces the end of input: runs this object's EndInput() and, for objects that pass output on,
    // finishes what receives it.
    virtual void Finish() { EndInput(); }
    virtual void PutByte(byte b) = 0;
    virtual void PutBytes(const byte* data, word16 length) = 0;
    virtual void EndInput() {}
    virtual word16 TakeByte(byte& out) = 0;
    virtual word16 TakeBytes(byte* buffer, word16 max) = 0;

    void PutWord(word16 value, bool highFirst);
    void PutLongWord(word32 value, bool highFirst);
    // Each take helper checks the pending count first, so a value is never assembled from a partial read.
    word16 TakeWord(word16& value, bool highFirst);
    word16 TakeLongWord(word32& value, bool highFirst);
    word16 Discard(word16 n);

protected:
    BufferedTransformation() = default;
    BufferedTransformation(const BufferedTransformation&) = delete;
    BufferedTransformation& operator=(const BufferedTransformation&) = delete;
};

}  // namespace parcelon
