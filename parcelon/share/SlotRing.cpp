// SPDX-License-Identifier: MIT
// SlotRing: two semaphores count the slots each side may take; a close wakes whoever waits.
#include "parcelon/share/SlotRing.h"

namespace parcelon {

std::optional<std::size_t> SlotRing::AwaitFree() {
    free.acquire();
    if (closed.load()) {
        free.release();  // the next wait wakes too
        return std::nullopt;
    }
    const std::size_t slot = nextToFill;
    nextToFill = (nextToFill + 1) % slots;
    return slot;
}

std::optional<std::size_t> SlotRing::AwaitFilled() {
    ready.acquire();
    if (closed.load()) {
        ready.release();
        return std::nullopt;
    }
    const std::size_t slot = nextToEmpty;
    nextToEmpty = (nextToEmpty + 1) % slots;
    return slot;
}

void SlotRing::AwaitAllEmptied() {
    for (std::size_t k = 0; k < slots; ++k) free.acquire();
    free.release(static_cast<std::ptrdiff_t>(slots));
}

void SlotRing::Close() {
    closed.store(true);
    free.release();
    ready.release();
}

}  // namespace parcelon
