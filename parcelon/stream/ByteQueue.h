// SPDX-License-Identifier: MIT
// ByteQueue: the unbounded first-in, first-out byte store of fixed-size nodes that ends every chain.
#pragma once

#include <cstddef>

#include "parcelon/stream/BufferedTransformation.h"

namespace parcelon {

// One node of a ByteQueue: storage of a fixed capacity that is written once and read once; both
// indices only move forward. The node owns its storage; it does not own `next`.
class ByteQueueNode {
public:
    explicit ByteQueueNode(word16 capacity);

    word16 PutByte(byte b);
    word16 PutBytes(const byte* data, word16 length);
    word16 TakeByte(byte& out);
    word16 TakeBytes(byte* buffer, word16 max);

    word16 Capacity() const { return static_cast<word16>(buf.Size()); }
    word16 Held() const { return static_cast<word16>(writeIndex - readIndex); }
    bool UsedUp() const { return readIndex == Capacity(); }
    // Wipes the bytes written so far and makes the node empty again, as a fresh node of the same
    // capacity; it is then linked to nothing.
    void Reset();

    ByteQueueNode* next = nullptr;

private:
    SecBlock<byte> buf;
    word16 readIndex = 0;
    word16 writeIndex = 0;
};

// A queue of nodes of `nodeSize` bytes. It owns every node; a node leaves the list (wiped) as soon as
// it is full and read to its end, and the list always keeps at least one node. Up to SPARE_NODES
// nodes that left the list are kept aside, wiped, for the next nodes the list needs, so a queue that
// bytes only pass through allocates nothing once it has started; any further used-up node is
// released.
class ByteQueue : public BufferedTransformation {
public:
    // Enough for the blocks of several KiB that pass through the queues of a join.
    static constexpr std::size_t SPARE_NODES = 16;

    // Throws std::invalid_argument for a node size of 0.
    explicit ByteQueue(word16 nodeSize = 256);
    ~ByteQueue() override;

    word32 PendingCount() const override { return CurrentSize(); }
    void PutByte(byte b) override;
    void PutBytes(const byte* data, word16 length) override;
    word16 TakeByte(byte& out) override;
    word16 TakeBytes(byte* buffer, word16 max) override;

    word32 CurrentSize() const;
    // The number of nodes in the list; for tests of the node rules.
    std::size_t NodeCount() const;

private:
    void AddNode();
    void ReleaseUsedUpHead();
    // A kept node, or a new one when none is kept.
    ByteQueueNode* FreshNode();
    void Retire(ByteQueueNode* node);

    word16 nodeSize;
    ByteQueueNode* head;
    ByteQueueNode* tail;
    word32 held = 0;  // the bytes held by all nodes, kept as they are put and taken
    ByteQueueNode* spares = nullptr;  // empty and wiped, linked through `next`; not in the list
    std::size_t spareCount = 0;
};

}  // namespace parcelon
