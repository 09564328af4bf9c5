// SPDX-License-Identifier: MIT
// The span helpers of the byte-stream interface: put, take and drain buffers of any length through
// the 16-bit operations of BufferedTransformation.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "parcelon/stream/BufferedTransformation.h"

namespace parcelon {

// The most bytes one PutBytes or TakeBytes call carries; the helpers below cut longer buffers into
// calls of at most this many.
inline constexpr std::size_t LARGEST_TRANSFER = 65535;

// Puts every byte of data into target, in order, in calls of at most LARGEST_TRANSFER bytes. The
// bytes stay the caller's; target is borrowed. Nothing is finished.
void PutAll(BufferedTransformation& target, std::span<const byte> data);
// The characters of text as bytes, as above.
void PutAll(BufferedTransformation& target, std::string_view text);

// Takes up to into.size() bytes from the output face of source and returns how many it took; fewer
// only when source delivers no more.
std::size_t TakeInto(BufferedTransformation& source, std::span<byte> into);
// Everything the output face of source delivers now.
std::vector<byte> TakeAll(BufferedTransformation& source);
// The same, as text.
std::string TakeAllText(BufferedTransformation& source);

}  // namespace parcelon
