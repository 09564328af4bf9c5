// SPDX-License-Identifier: MIT
// Module MISC: the consistency check, the self-wiping SecBlock and small word and bit utilities.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace parcelon {

using byte = std::uint8_t;
using word16 = std::uint16_t;
using word32 = std::uint32_t;

// Prints "Assertion failed: <condition>, file <module>, line <line>" on standard error and aborts.
[[noreturn]] void AssertionFailed(const char* condition, const char* module, int line);

// An internal consistency check. The condition text, module and line are passed explicitly because
// the printed form is part of the program's observable behaviour.
inline void Check(bool holds, const char* condition, const char* module, int line) {
    if (!holds) AssertionFailed(condition, module, line);
}

// The check of an argument a library caller passes: throws std::invalid_argument, naming the call
// and the argument, unless low <= value <= high. Check above stays the programs' own internal check.
void RequireInRange(long long value, long long low, long long high, const char* call, const char* argument);

// Overwrites memory with zeros in a way the optimiser may not remove.
void SecureWipe(void* data, std::size_t length) noexcept;

// SecBlock: an owning, fixed-size array whose every element access is bounds-checked and whose
// storage is zeroed before it is released. It owns its storage exclusively; it cannot be copied.
template <typename T>
class SecBlock {
public:
    explicit SecBlock(std::size_t count) : size(count), storage(new T[count]) {}
    ~SecBlock() { SecureWipe(storage.get(), size * sizeof(T)); }
    SecBlock(const SecBlock&) = delete;
    SecBlock& operator=(const SecBlock&) = delete;

    T& operator[](std::size_t index) {
        Check(index < size, "index<size", "MISC", 218);
        return storage[index];
    }
    const T& operator[](std::size_t index) const {
        Check(index < size, "index<size", "MISC", 220);
        return storage[index];
    }
    T* data() noexcept { return storage.get(); }
    const T* data() const noexcept { return storage.get(); }
    std::size_t Size() const noexcept { return size; }

private:
    std::size_t size;
    std::unique_ptr<T[]> storage;
};

// dest[i] ^= src[i] for i below count.
void XorBytes(byte* dest, const byte* src, word16 count);
// Exchanges the two bytes of each of the byteCount / 2 words; out may be in.
void ReverseBytes16(word16* out, const word16* in, word16 byteCount);
// Reverses the four bytes of each of the byteCount / 4 words; out may be in.
void ReverseBytes32(word32* out, const word32* in, word16 byteCount);
// The exclusive-or of all 32 bits.
unsigned Parity(word32 value);
// Number of low-order bytes (0 to 4) needed to hold value.
unsigned BytePrecision(word32 value);
// Number of low-order bits (0 to 32) needed to hold value.
unsigned BitPrecision(word32 value);
// value with the bits from position bits upward cleared; unchanged when bits >= 32.
word32 CropBits(word32 value, int bits);

}  // namespace parcelon
