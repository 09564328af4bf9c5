// SPDX-License-Identifier: MIT
// PageOcrLines: the characters OCR read on a page, each with where it stands on its line, and
// their writing out as text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace parcelon {

// One character as the OCR read it: its text (UTF-8), the left and right edges of its box in
// pixels, its confidence (of 100), and whether a word starts with it.
struct OcrSymbol {
    std::string text;
    int left = 0;
    int right = 0;
    float confidence = 0;
    bool startsWord = false;
};
using OcrSymbolLine = std::vector<OcrSymbol>;

// The distance from one character to the next of the lines in a monospaced font, twice over, in
// pixels: the median over the neighbours within words, nearly all of which stand one character
// apart. 0 when there are too few such neighbours to tell.
int DoubleCharacterPitch(const std::vector<OcrSymbolLine>& lines);

// The most characters taken as lost in one gap: a wider one is more likely a blank the OCR did not
// see than characters it lost.
inline constexpr int MOST_LOST_IN_A_GAP = 2;

// How the lines are written out.
struct OcrWriting {
    // A character read with less confidence than this is written as `unsure`; the default marks none.
    float sureConfidence = -1.0F;
    std::string_view unsure;
    // When not 0, the pitch of a monospaced print (see DoubleCharacterPitch): a gap inside a word
    // where one or two characters would stand is written as `lost` once for each of them.
    int doublePitch = 0;
    std::string_view lost;
};

// The lines as text, each ending in LF, words separated by one blank.
std::string WrittenLines(const std::vector<OcrSymbolLine>& lines, const OcrWriting& writing);

}  // namespace parcelon
