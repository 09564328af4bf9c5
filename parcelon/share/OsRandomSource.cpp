// SPDX-License-Identifier: MIT
// OsRandomSource: uniform draws by rejection over bytes from getrandom(2).
#include "parcelon/share/OsRandomSource.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace parcelon {

OsRandomSource::OsRandomSource() : buffer(BUFFER_SIZE), used(BUFFER_SIZE) {}

word16 OsRandomSource::RandomWord(word16 min, word16 max) {
    if (max <= min) return min;
    const word32 range = word32{max} - min;
    const unsigned byteCount = BytePrecision(range);
    const int bitCount = static_cast<int>(BitPrecision(range));
    word32 value;
    do {  // at least half of the cropped values lie within range, so this ends after two draws on average
        value = 0;
        for (unsigned i = 0; i < byteCount; ++i) value = (value << 8) | NextByte();
        value = CropBits(value, bitCount);
    } while (value > range);
    return static_cast<word16>(min + value);
}

byte OsRandomSource::NextByte() {
    if (used == BUFFER_SIZE) Refill();
    const byte b = buffer[used];
    buffer[used++] = 0;  // a byte handed out does not stay behind in the buffer
    return b;
}

void OsRandomSource::Refill() {
    std::size_t filled = 0;
    while (filled < BUFFER_SIZE) {
        const ssize_t got = getrandom(buffer.data() + filled, BUFFER_SIZE - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error(std::string("cannot read random bytes from the operating system (getrandom): ") +
                                     std::strerror(errno));
        }
        filled += static_cast<std::size_t>(got);
    }
    used = 0;
}

}  // namespace parcelon
