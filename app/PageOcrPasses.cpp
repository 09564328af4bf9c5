// SPDX-License-Identifier: MIT
// PageOcrPasses: telling the print form's checked lines from a piece's Base64 lines in OCR text.
#include "app/PageOcrPasses.h"

#include <cstddef>

namespace parcelon {
namespace {

constexpr std::size_t LONG_LINE = 30;     // characters besides blanks
constexpr std::size_t LEAST_CHECKED = 3;  // checked lines that make a page of the print form

// Characters OCR gives for a hex digit: the digits themselves, and the letters it reads for 0 and 1.
bool IsHexLike(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || c == 'O' || c == 'o' || c == 'I' || c == 'l';
}

// A long line of hex digits, as OCR reads them, in nine of ten of its characters at least: the
// print form's checked lines, not a piece's Base64 lines or its header, whose words hold other
// letters.
bool IsCheckedLine(std::string_view line, bool& isLong) {
    std::size_t characters = 0, hexLike = 0;
    for (const char c : line) {
        if (c == ' ' || c == '\t' || c == '\r') continue;
        ++characters;
        if (IsHexLike(c)) ++hexLike;
    }
    isLong = characters >= LONG_LINE;
    return isLong && hexLike * 10 >= characters * 9;
}

}  // namespace

bool LooksLikePrintForm(std::string_view firstReading) {
    std::size_t longLines = 0, checked = 0;
    while (!firstReading.empty()) {
        const std::size_t end = firstReading.find('\n');
        const std::string_view line = firstReading.substr(0, end);
        firstReading.remove_prefix(end == std::string_view::npos ? firstReading.size() : end + 1);
        bool isLong = false;
        if (IsCheckedLine(line, isLong)) ++checked;
        if (isLong) ++longLines;
    }
    return checked >= LEAST_CHECKED && checked * 2 > longLines;
}

}  // namespace parcelon
