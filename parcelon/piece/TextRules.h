// SPDX-License-Identifier: MIT
// The rules for the ASCII text around pieces and in mails: blanks, trimming and case-folding.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace parcelon {

// A space or a tab: what mail, terminals and editors add around words and lines.
constexpr bool IsBlank(char c) { return c == ' ' || c == '\t'; }
// Whether text holds nothing but blanks (or nothing at all).
bool IsBlankOnly(std::string_view text);

// Text without the blanks at its two ends.
std::string_view TrimmedBlanks(std::string_view text);
// Text without the blanks, carriage returns and line feeds at its two ends.
std::string_view Trimmed(std::string_view text);

// The words of text between its spaces, runs of spaces counting as one; the views point into text.
std::vector<std::string_view> SpaceSeparatedWords(std::string_view text);

// An ASCII letter in lower case; every other byte as it is, whatever the locale.
constexpr char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
std::string LowerCopy(std::string_view text);
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

}  // namespace parcelon
