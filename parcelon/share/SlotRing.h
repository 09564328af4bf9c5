// SPDX-License-Identifier: MIT
// SlotRing: the bounded ring of slots that a reader ahead and a writer behind hand over in order,
// one side on the caller's thread and the other on a thread beside it.
#pragma once

#include <atomic>
#include <cstddef>
#include <optional>
#include <semaphore>

namespace parcelon {

// The order of `slots` slots, numbered 0..slots - 1, that pass from the side that fills them to the
// side that empties them and back, each side taking them in turn, 0, 1, ... and around again. A
// side waits when the other holds every slot; the release of a slot makes what its side wrote in
// it visible to the other. Close wakes both sides for good. Holds no data: the slots are the
// caller's, indexed by the numbers it gives.
class SlotRing {
public:
    explicit SlotRing(std::size_t slots) : slots(slots), free(static_cast<std::ptrdiff_t>(slots)) {}

    // The filling side: waits for the next slot to fill; nothing once closed.
    std::optional<std::size_t> AwaitFree();
    // Hands the slot taken last by AwaitFree to the emptying side.
    void Filled() { ready.release(); }
    // The emptying side: waits for the next filled slot; nothing once closed.
    std::optional<std::size_t> AwaitFilled();
    // Gives the slot taken last by AwaitFilled back to the filling side.
    void Emptied() { free.release(); }
    // The filling side, holding no slot: waits until the emptying side has given every slot back.
    void AwaitAllEmptied();
    // Every wait, now and later, returns at once with nothing.
    void Close();

private:
    const std::size_t slots;
    std::size_t nextToFill = 0;
    std::size_t nextToEmpty = 0;
    std::counting_semaphore<> free;
    std::counting_semaphore<> ready{0};
    std::atomic<bool> closed{false};
};

}  // namespace parcelon
