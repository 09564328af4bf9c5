// SPDX-License-Identifier: MIT
// PageOcr: the text tesseract reads on one page image, with the characters it is unsure of marked.
#pragma once

#include <string>
#include <string_view>

struct Pix;

namespace parcelon {

// A character tesseract gives less confidence than this (of 100) is passed on as U+FFFD, the
// replacement character: the readers take it for a position of unknown value rather than a
// wrong one. Its LSTM engine is seldom unsure of what it misreads, so only the characters it is
// plainly unsure of are left out.
inline constexpr float OCR_SURE_CONFIDENCE = 60.0F;

// The UTF-8 of U+FFFD.
inline constexpr std::string_view UNSURE_CHARACTER = "\xEF\xBF\xBD";

// The lines tesseract reads on the image (grey, at its resolution), each ending in LF, words
// separated by one blank, characters read with less than sureConfidence replaced by
// UNSURE_CHARACTER: read with OCR_CHARACTERS, and read again with the print form's characters when
// that is what the page holds (see PageOcrPasses). Throws ScanError when tesseract or its English
// data cannot be loaded.
std::string RecognisedText(Pix& image, float sureConfidence = OCR_SURE_CONFIDENCE);

}  // namespace parcelon
