// SPDX-License-Identifier: MIT
// LineGeometry: the shape of the Base64 text lines that the kernels read and write whole, and the
// line end bytes, CR LF in a stored piece and LF as the readers pass lines on.
#pragma once

#include <cstddef>
#include <string_view>

#include "parcelon/share/Misc.h"

namespace parcelon::kernels {

// Values only. Every data line but the last holds 72 Base64 characters, 18 groups of 4, that is 54
// bytes of data; in a stored piece it ends in CR LF, as passed on from a reader only in LF.
inline constexpr std::size_t BASE64_LINE_LENGTH = 72;
inline constexpr std::size_t FULL_LINE_DATA = 54;
static_assert(FULL_LINE_DATA == BASE64_LINE_LENGTH / 4 * 3);
inline constexpr std::size_t FULL_LINE_WITH_LF = BASE64_LINE_LENGTH + 1;
inline constexpr std::size_t FULL_LINE_WITH_CRLF = BASE64_LINE_LENGTH + 2;

inline constexpr byte LINE_FEED = 0x0A;
inline constexpr byte CARRIAGE_RETURN = 0x0D;
// The line end of every line of a stored piece.
inline constexpr std::string_view CRLF = "\r\n";

}  // namespace parcelon::kernels
