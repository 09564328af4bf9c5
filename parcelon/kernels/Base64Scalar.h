// SPDX-License-Identifier: MIT
// Base64 kernels over whole groups and lines, the portable scalar twins; kernels/KernelTable.h says
// what each does. Shared by the AVX2 kernels, which hand their last bytes to these.
#pragma once

#include <cstddef>

#include "parcelon/kernels/LineGeometry.h"
#include "parcelon/share/Misc.h"

namespace parcelon::kernels {

// The bytes of the line at in with its end, 73 (LF) or 74 (CR LF), or 0 when its 73rd byte starts
// no line end or the end lies beyond length. Its characters are not looked at.
inline std::size_t FullLineWithEnd(const byte* in, std::size_t length) {
    if (length < FULL_LINE_WITH_LF) return 0;
    if (in[BASE64_LINE_LENGTH] == LINE_FEED) return FULL_LINE_WITH_LF;
    return in[BASE64_LINE_LENGTH] == CARRIAGE_RETURN && length >= FULL_LINE_WITH_CRLF && in[BASE64_LINE_LENGTH + 1] == LINE_FEED
               ? FULL_LINE_WITH_CRLF
               : 0;
}

void EncodeBase64GroupsScalar(const byte* in, std::size_t groups, byte* out);
void EncodeBase64LinesScalar(const byte* in, std::size_t lines, byte* out);
void EncodeBase64StoredLinesScalar(const byte* in, std::size_t lines, byte* out);
std::size_t DecodeBase64GroupsScalar(const byte* in, std::size_t groups, byte* out);
std::size_t DecodeBase64LinesScalar(const byte* in, std::size_t lines, byte* out);
std::size_t Base64AlphabetRunScalar(const byte* in, std::size_t length);
std::size_t GatherBase64LinesScalar(const byte* in, std::size_t length, std::size_t lines, byte* out, std::size_t& consumed);
std::size_t DecodeBase64TextLinesScalar(const byte* in, std::size_t length, std::size_t lines, byte* out, std::size_t& consumed);

}  // namespace parcelon::kernels
