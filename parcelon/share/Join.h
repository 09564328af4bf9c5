// SPDX-License-Identifier: MIT
// Join and Interface: several input streams, each queued at its own endpoint, feeding one output.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "parcelon/stream/ByteQueue.h"
#include "parcelon/stream/Filter.h"

namespace parcelon {

class Join;

// One input endpoint of a Join, meant to stand at the end of another chain. Bytes put into it wait
// in its own queue of the join, and the join is told of each arrival; finishing it tells the join
// that this input is complete. Reading, counting and attaching act for the whole join. It borrows
// the join and the queue; it belongs to the chain it is attached to.
class Interface : public BufferedTransformation {
public:
    Interface(Join& join, ByteQueue& queue, int index);

    word32 PendingCount() const override;
    bool CanAttach() const override { return true; }
    void SwapOutput(BufferedTransformation* next) override;
    void AppendOutput(BufferedTransformation* next) override;
    // Reports the end of this input to the join; nothing else is finished.
    void Finish() override;
    void PutByte(byte b) override;
    void PutBytes(const byte* data, word16 length) override;
    word16 TakeByte(byte& out) override;
    word16 TakeBytes(byte* buffer, word16 max) override;

private:
    Join& join;
    ByteQueue& queue;
    std::int16_t index;
};

// A filter with n inputs and one output, its attachment (owned, as for every filter). It owns one
// ByteQueue of INPUT_NODE-byte nodes per input. It creates the n endpoints; GetInterface (as a raw pointer)
// or TakeInterface (as a std::unique_ptr) hands an endpoint over to the caller or the chain that it
// is attached to, and endpoints never handed over are destroyed with the join. The output is finished once every endpoint has been finished. The base join leaves the
// queued input where it is; derived joins decide how it becomes output.
class Join : public Filter {
public:
    // Inputs are counted and numbered in 16 bits.
    static constexpr int MAX_INPUTS = 32767;
    // The node size of the inputs' queues: a block of a few KiB that a piece's reader passes on
    // fills one or two nodes, not a dozen, each handed out, filled, taken from and wiped apart.
    static constexpr word16 INPUT_NODE = 4096;

    // Throws std::invalid_argument unless 1 <= n <= MAX_INPUTS.
    explicit Join(int n, BufferedTransformation* attachment = nullptr);
    ~Join() override;

    // Bytes put into the join itself go straight to the output.
    void PutByte(byte b) override { attachment->PutByte(b); }
    void PutBytes(const byte* data, word16 length) override { attachment->PutBytes(data, length); }

    // Endpoint index has queued length more bytes; they are already in its queue.
    virtual void NotifyInput(int index, word16 length);
    // Endpoint index has been finished; after n such calls the output is finished.
    virtual void NotifyInputEnd(int index);

    // Endpoint index, the same object on every call. The first call hands its ownership to the
    // caller, who attaches it behind a chain. Throws std::out_of_range outside 0..n-1.
    Interface* GetInterface(int index);
    // Endpoint index as an owner: for a caller that feeds the endpoint itself rather than giving it
    // to a chain (whose constructor takes it with attachment.release()). The endpoint must not be
    // used after the join is destroyed, though it may be destroyed after it. Throws
    // std::out_of_range outside 0..n-1 and std::logic_error when the endpoint was handed over
    // already, by either call; GetInterface still returns it, borrowed, after this.
    std::unique_ptr<Interface> TakeInterface(int index);
    int InputCount() const { return inputCount; }

protected:
    ByteQueue& InputQueue(int index) { return *queues[static_cast<std::size_t>(index)]; }

private:
    void CheckInputIndex(int index, const char* caller) const;

    std::int16_t inputCount;
    std::vector<std::unique_ptr<ByteQueue>> queues;
    std::vector<Interface*> interfaces;
    std::vector<std::unique_ptr<Interface>> unclaimed;  // endpoints GetInterface has not handed over yet
    std::int16_t openInputs;
};

}  // namespace parcelon
