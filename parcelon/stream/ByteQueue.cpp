// SPDX-License-Identifier: MIT
// ByteQueue and ByteQueueNode.
#include "parcelon/stream/ByteQueue.h"

#include <algorithm>
#include <stdexcept>

namespace parcelon {

ByteQueueNode::ByteQueueNode(word16 capacity) : buf(capacity) {}

word16 ByteQueueNode::PutByte(byte b) {
    if (writeIndex == Capacity()) return 0;
    buf[writeIndex++] = b;
    return 1;
}

word16 ByteQueueNode::PutBytes(const byte* data, word16 length) {
    const word16 n = std::min<word16>(length, static_cast<word16>(Capacity() - writeIndex));
    if (n != 0) std::memcpy(buf.data() + writeIndex, data, n);
    writeIndex = static_cast<word16>(writeIndex + n);
    return n;
}

word16 ByteQueueNode::TakeByte(byte& out) {
    if (readIndex == writeIndex) return 0;
    out = buf[readIndex++];
    return 1;
}

word16 ByteQueueNode::TakeBytes(byte* buffer, word16 max) {
    const word16 n = std::min<word16>(max, Held());
    if (n != 0) std::memcpy(buffer, buf.data() + readIndex, n);
    readIndex = static_cast<word16>(readIndex + n);
    return n;
}

void ByteQueueNode::Reset() {
    SecureWipe(buf.data(), writeIndex);
    readIndex = writeIndex = 0;
    next = nullptr;
}

namespace {

word16 CheckedNodeSize(word16 nodeSize) {
    if (nodeSize == 0) throw std::invalid_argument("ByteQueue: the node size must be at least 1 byte");
    return nodeSize;
}

}  // namespace

ByteQueue::ByteQueue(word16 nodeSize)
    : nodeSize(CheckedNodeSize(nodeSize)), head(new ByteQueueNode(nodeSize)), tail(head) {}

namespace {

void DeleteList(ByteQueueNode* node) {
    while (node) {
        ByteQueueNode* next = node->next;
        delete node;
        node = next;
    }
}

}  // namespace

ByteQueue::~ByteQueue() {
    DeleteList(head);
    DeleteList(spares);
}

ByteQueueNode* ByteQueue::FreshNode() {
    if (!spares) return new ByteQueueNode(nodeSize);
    ByteQueueNode* node = spares;
    spares = node->next;
    node->next = nullptr;
    --spareCount;
    return node;
}

void ByteQueue::Retire(ByteQueueNode* node) {
    if (spareCount == SPARE_NODES) {
        delete node;
        return;
    }
    node->Reset();
    node->next = spares;
    spares = node;
    ++spareCount;
}

void ByteQueue::AddNode() {
    tail->next = FreshNode();
    tail = tail->next;
}

// Takes used-up nodes off the read end; a used-up last node is replaced by a fresh empty one.
void ByteQueue::ReleaseUsedUpHead() {
    while (head && head->UsedUp()) {
        ByteQueueNode* next = head->next;
        Retire(head);
        head = next;
    }
    if (!head) head = tail = FreshNode();
}

void ByteQueue::PutByte(byte b) {
    if (tail->PutByte(b) == 0) {
        AddNode();
        tail->PutByte(b);
    }
    ++held;
}

void ByteQueue::PutBytes(const byte* data, word16 length) {
    held += length;
    word16 n = tail->PutBytes(data, length);
    while (n < length) {
        AddNode();
        data += n;
        length = static_cast<word16>(length - n);
        n = tail->PutBytes(data, length);
    }
}

word16 ByteQueue::TakeByte(byte& out) {
    const word16 result = head->TakeByte(out);
    if (head->UsedUp()) ReleaseUsedUpHead();
    held -= result;
    return result;
}

word16 ByteQueue::TakeBytes(byte* buffer, word16 max) {
    if (head->Held() >= max) {  // the usual case: the head node alone holds what is asked
        head->TakeBytes(buffer, max);
        if (head->UsedUp()) ReleaseUsedUpHead();
        held -= max;
        return max;
    }
    word16 remaining = max;
    for (ByteQueueNode* node = head; node && remaining != 0; node = node->next) {
        const word16 n = node->TakeBytes(buffer, remaining);
        buffer += n;
        remaining = static_cast<word16>(remaining - n);
    }
    ReleaseUsedUpHead();
    held -= static_cast<word16>(max - remaining);
    return static_cast<word16>(max - remaining);
}

word32 ByteQueue::CurrentSize() const { return held; }

std::size_t ByteQueue::NodeCount() const {
    std::size_t count = 0;
    for (const ByteQueueNode* node = head; node; node = node->next) ++count;
    return count;
}

}  // namespace parcelon
