// SPDX-License-Identifier: MIT
// NumberRanges: a list of piece numbers as a message shows it, runs written as ranges.
#pragma once

#include <span>
#include <string>

namespace parcelon {

// The numbers, in their order, separated by ", ", with every run of three or more consecutive
// numbers written as "first-last": {1, 2, 3, 5, 7, 8} gives "1-3, 5, 7, 8". A run of two stays two
// numbers, which read more easily than a range of two. Empty for no numbers.
std::string NumberRanges(std::span<const int> numbers);

}  // namespace parcelon
