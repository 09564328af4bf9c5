// SPDX-License-Identifier: MIT
// PageOcr: the text tesseract reads on one page image, with the characters it is unsure of marked.
#pragma once

#include <string>
#include <string_view>

struct Pix;

namespace parcelon {

// A character tesseract gives less confidence than this (of 100) is passed on as U+FFFD, the
// replacement character: the readers take it for a position of unknown value rather than a
// wrong one, which the print form's reader fills with each character of its alphabet in turn,
// where for a character read it tries the few it is confused with. Tesseract's LSTM engine is
// seldom unsure of what it misreads: on a print form page at 300 dpi, turned, blurred, noisy and
// a JPEG, 60 marked 16 characters of which 2 were misread, 20 marked 3 of which 2 were; on Base64
// lines 80 marked 5 characters, all read right.
inline constexpr float OCR_SURE_CONFIDENCE = 20.0F;

// The UTF-8 of U+FFFD.
inline constexpr std::string_view UNSURE_CHARACTER = "\xEF\xBF\xBD";

// The lines tesseract reads on the image (grey, at its resolution), each ending in LF, words
// separated by one blank: read with OCR_CHARACTERS, characters read with less than sureConfidence
// replaced by UNSURE_CHARACTER, and read again with the print form's characters when that is what
// the page holds (see PageOcrPasses). That second reading is made on the page scaled down to lines
// 15 pixels high, where tesseract misreads fewer of the print form's characters, and is written
// twice: first with tesseract's best guess for every character, whose few confusions the print
// form's reader tries first where U+FFFD would spend its search on all sixteen digits, then with
// the unsure characters marked; the reader keeps whichever of a line's two writings matches its
// check. In both, a gap of one or two characters inside a group of the print form's monospaced
// grid is a character tesseract lost, written as a 0 (the digit it loses most) and as U+FFFD.
// Throws ScanError when tesseract or its English data cannot be loaded.
std::string RecognisedText(Pix& image, float sureConfidence = OCR_SURE_CONFIDENCE);

}  // namespace parcelon
