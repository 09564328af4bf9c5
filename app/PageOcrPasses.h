// SPDX-License-Identifier: MIT
// PageOcrPasses: which characters OCR reads a page with. A first reading takes every character a
// piece or the print form holds; a page whose text is the print form's checked lines is read again
// with the print form's own characters alone, which tesseract then confuses far less.
#pragma once

#include <string_view>

namespace parcelon {

// What the first reading of a page may read: the characters of a piece's lines and of the print
// form's, and the blank, without which tesseract would join the words of a header line.
inline constexpr std::string_view OCR_CHARACTERS =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/= <>-.:_,()#";

// Whether the text of a first reading is a page of the print form: three of its long lines (30
// characters or more besides blanks) at least, and most of them, are the print form's checked
// lines, upper-case hex and blanks; a piece's Base64 lines and its header's words hold other
// letters in most of their characters.
bool LooksLikePrintForm(std::string_view firstReading);

}  // namespace parcelon
