// SPDX-License-Identifier: MIT
// Reading one checked line of a print form from OCR text: the characters OCR confuses, and the
// search for the reading whose check matches.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parcelon/share/Misc.h"

namespace parcelon {

// The readings a character of OCR text may stand for in the print form's alphabet, the likeliest
// first: the character itself where it is one, then those OCR takes it for (0/O/o/Q/D, 1/l/I/L,
// 5/S, 8/B, lower case for upper case, ...). U+FFFD, a character the OCR could not tell, is given
// as '?' and stands for every character of the alphabet. Empty for a character that stands for none.
std::string_view PrintReadingsOf(char c);

// A number a line may carry where it is read, and the data bytes a line of that number holds.
struct LineCandidate {
    std::size_t number = 0;
    std::size_t dataBytes = 0;
};

// What the reader expects of a line where it is read: the numbers it may carry, the likeliest first
// (the number read from the line itself is tried before them when it is one of the possible ones).
struct LineExpectation {
    std::vector<LineCandidate> candidates;
    std::size_t numberDigits = 4;  // the width of the printed number
    // The data bytes of a line of any number read from the line; 0 for one that cannot be.
    std::function<std::size_t(std::size_t number)> bytesOfNumber;
};

// A line that was read: its number and data, and how far it had to be changed to match its check.
struct CheckedLine {
    std::size_t number = 0;
    std::vector<byte> data;
    std::size_t changes = 0;  // characters taken in another reading than the likeliest, or put in or left out
};

// The most candidate readings tried for one line. Every reading tried passes a wrong line with a
// chance of 1 in 65536, so a line that stays wrong is taken for right with a chance below 1 in 30.
inline constexpr std::size_t MOST_READINGS_TRIED = 2000;

// Whether a line of text has the shape of a checked line: a number, groups and a check, every
// character one that stands for a character of the alphabet. Cheap; only such lines are searched.
bool LooksLikeCheckedLine(std::string_view text);

// Reads one line of OCR text as a checked line: the first blank-separated field is the number, the
// last the check, the rest the data in groups. Readings are tried in the order of fewest changes:
// the likeliest reading of every character, then one character in another reading, then two, then
// one character put into a short group or taken out of a long one; and for the number, each of the
// expected ones. Nothing when no reading within MOST_READINGS_TRIED matches its check.
// The text is in UTF-8; U+FFFD stands for an unknown character.
std::optional<CheckedLine> ReadCheckedLine(std::string_view text, const LineExpectation& expected);

}  // namespace parcelon
