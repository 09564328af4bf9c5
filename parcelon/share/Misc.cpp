// SPDX-License-Identifier: MIT
// Module MISC: the consistency check, the secure wipe and the word and bit utilities.
#include "parcelon/share/Misc.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace parcelon {

void AssertionFailed(const char* condition, const char* module, int line) {
    std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", condition, module, line);
    std::fflush(stderr);
    std::abort();
}

void RequireInRange(long long value, long long low, long long high, const char* call, const char* argument) {
    if (value >= low && value <= high) return;
    throw std::invalid_argument(std::string(call) + ": " + argument + " is " + std::to_string(value) + ", it must be " +
                                std::to_string(low) + " to " + std::to_string(high));
}

void SecureWipe(void* data, std::size_t length) noexcept {
    if (length == 0) return;
    std::memset(data, 0, length);
    // The empty asm statement claims to read the memory, so the fill cannot be elided as a dead store.
    asm volatile("" : : "r"(data) : "memory");
}

void XorBytes(byte* dest, const byte* src, word16 count) {
    for (word16 i = 0; i < count; ++i) dest[i] ^= src[i];
}

void ReverseBytes16(word16* out, const word16* in, word16 byteCount) {
    Check(byteCount % 2 == 0, "byteCount%2==0", "MISC", 12);
    for (word16 i = 0; i < byteCount / 2; ++i) {
        const word16 v = in[i];
        out[i] = static_cast<word16>((v << 8) | (v >> 8));
    }
}

void ReverseBytes32(word32* out, const word32* in, word16 byteCount) {
    Check(byteCount % 4 == 0, "byteCount%4==0", "MISC", 20);
    for (word16 i = 0; i < byteCount / 4; ++i) {
        word32 v = in[i];
        v = ((v & 0xFF00FF00u) >> 8) | ((v & 0x00FF00FFu) << 8);  // swap bytes within each half
        out[i] = (v << 16) | (v >> 16);                            // then swap the halves
    }
}

unsigned Parity(word32 value) {
    for (unsigned shift = 16; shift > 0; shift /= 2) value ^= value >> shift;
    return value & 1u;
}

unsigned BytePrecision(word32 value) {
    for (unsigned n = 4; n > 0; --n)
        if (value >> (8 * (n - 1))) return n;
    return 0;
}

unsigned BitPrecision(word32 value) {
    for (unsigned n = 32; n > 0; --n)
        if (value >> (n - 1)) return n;
    return 0;
}

word32 CropBits(word32 value, int bits) {
    if (bits >= 32) return value;
    if (bits <= 0) return 0;
    return value & ((word32{1} << bits) - 1);
}

}  // namespace parcelon
