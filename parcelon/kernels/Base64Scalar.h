// SPDX-License-Identifier: MIT
// Base64 kernels over whole groups and lines, the portable scalar twins; codec/Base64Kernels.h says
// what each does. Shared by the AVX2 kernels, which hand their last bytes to these.
#pragma once

#include <cstddef>

#include "parcelon/share/Misc.h"

namespace parcelon::kernels {

inline constexpr byte LINE_FEED = 0x0A;

inline constexpr byte CARRIAGE_RETURN = 0x0D;

// The bytes of the line at in with its end, 73 (LF) or 74 (CR LF), or 0 when its 73rd byte starts
// no line end or the end lies beyond length. Its characters are not looked at.
inline std::size_t FullLineWithEnd(const byte* in, std::size_t length) {
    if (length < 73) return 0;
    if (in[72] == LINE_FEED) return 73;
    return in[72] == CARRIAGE_RETURN && length >= 74 && in[73] == LINE_FEED ? 74 : 0;
}

void EncodeBase64GroupsScalar(const byte* in, std::size_t groups, byte* out);
void EncodeBase64LinesScalar(const byte* in, std::size_t lines, byte* out);
std::size_t DecodeBase64GroupsScalar(const byte* in, std::size_t groups, byte* out);
std::size_t DecodeBase64LinesScalar(const byte* in, std::size_t lines, byte* out);
std::size_t Base64AlphabetRunScalar(const byte* in, std::size_t length);
std::size_t GatherBase64LinesScalar(const byte* in, std::size_t length, std::size_t lines, byte* out, std::size_t& consumed);
std::size_t DecodeBase64TextLinesScalar(const byte* in, std::size_t length, std::size_t lines, byte* out, std::size_t& consumed);

}  // namespace parcelon::kernels
