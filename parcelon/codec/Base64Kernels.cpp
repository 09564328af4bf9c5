// SPDX-License-Identifier: MIT
// Base64Kernels: each call goes to the kernel table of its KernelChoice (kernels/Base64*.cpp).
#include "parcelon/codec/Base64Kernels.h"

#include "parcelon/kernels/KernelTable.h"

namespace parcelon {

// Writes 4 * groups bytes, so out needs that much room; two groups turn 6 bytes into 8 characters.
void EncodeBase64Groups(const byte* in, std::size_t groups, byte* out, KernelChoice kernel) {
    Kernels(kernel).encodeBase64Groups(in, groups, out);
}

// Each line takes 73 bytes of out, the line feed included.
void EncodeBase64Lines(const byte* in, std::size_t lines, byte* out, KernelChoice kernel) {
    Kernels(kernel).encodeBase64Lines(in, lines, out);
}

// A result below groups means the next group holds another character; the caller goes on from in +
// 4 * result.
std::size_t DecodeBase64Groups(const byte* in, std::size_t groups, byte* out, KernelChoice kernel) {
    return Kernels(kernel).decodeBase64Groups(in, groups, out);
}

std::size_t DecodeBase64Lines(const byte* in, std::size_t lines, byte* out, KernelChoice kernel) {
    return Kernels(kernel).decodeBase64Lines(in, lines, out);
}

std::size_t Base64AlphabetRun(const byte* in, std::size_t length, KernelChoice kernel) {
    return Kernels(kernel).base64AlphabetRun(in, length);
}

// consumed cannot be derived from the line count, since a line takes 73 input bytes with LF and 74
// with CR LF.
std::size_t GatherBase64Lines(const byte* in, std::size_t length, std::size_t lines, byte* out, std::size_t& consumed,
                              KernelChoice kernel) {
    return Kernels(kernel).gatherBase64Lines(in, length, lines, out, consumed);
}

// out needs 54 bytes per line, with no line ends between them.
std::size_t DecodeBase64TextLines(const byte* in, std::size_t length, std::size_t lines, byte* out, std::size_t& consumed,
                                  KernelChoice kernel) {
    return Kernels(kernel).decodeBase64TextLines(in, length, lines, out, consumed);
}

}  // namespace parcelon
