// SPDX-License-Identifier: MIT
// Blanks, trimming and case-folding of ASCII text.
#include "parcelon/piece/TextRules.h"

#include <algorithm>

namespace parcelon {
namespace {

// Trims, splits and compares ASCII text without regard to the locale. The trimming functions and
// the word splitter return views into the caller's text and copy no characters, so that text must
// outlive the results; LowerCopy makes a string of its own.
bool IsBlankOrLineEnd(char c) { return IsBlank(c) || c == '\r' || c == '\n'; }

}  // namespace

bool IsBlankOnly(std::string_view text) { return std::ranges::all_of(text, IsBlank); }

std::string_view TrimmedBlanks(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && IsBlankOrLineEnd(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlankOrLineEnd(text.back())) text.remove_suffix(1);
    return text;
}

std::vector<std::string_view> SpaceSeparatedWords(std::string_view text) {
    std::vector<std::string_view> words;
    for (std::size_t at = 0; at < text.size();) {
        // After the last word find gives npos, which min cuts down to the end of text.
        const std::size_t end = std::min(text.find(' ', at), text.size());
        // Two spaces in a row, as in "a  b", make end equal to at, and no empty word is added.
        if (end > at) words.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return words;
}

std::string LowerCopy(std::string_view text) {
    std::string lower(text);
    std::ranges::transform(lower, lower.begin(), LowerAscii);
    return lower;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

}  // namespace parcelon
