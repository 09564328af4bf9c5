// SPDX-License-Identifier: MIT
// PageOcr: one tesseract engine per page, its result read character by character.
#include "app/PageOcr.h"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <leptonica/allheaders.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "app/PageImages.h"
#include "app/PageOcrLines.h"
#include "app/PageOcrPasses.h"
#include "parcelon/piece/PrintFormLayout.h"

namespace parcelon {
namespace {

// The engine, set to read the page as one block of lines of the characters a piece holds, saying
// nothing on standard error.
void Configure(tesseract::TessBaseAPI& engine) {
    // Without the data package tesseract says so on standard error before it fails; the error
    // below says what to install.
    if (engine.Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY) != 0)
        throw ScanError("tesseract cannot load its English data (install tesseract-ocr-eng, or set TESSDATA_PREFIX)");
    engine.SetPageSegMode(tesseract::PSM_SINGLE_BLOCK);
    engine.SetVariable("debug_file", "/dev/null");
}

// The symbols of the engine's result, line by line.
std::vector<OcrSymbolLine> ReadSymbolLines(tesseract::TessBaseAPI& engine) {
    std::vector<OcrSymbolLine> lines;
    const std::unique_ptr<tesseract::ResultIterator> symbol(engine.GetIterator());
    if (!symbol || symbol->Empty(tesseract::RIL_SYMBOL)) return lines;
    do {
        if (lines.empty() || symbol->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) lines.emplace_back();
        const std::unique_ptr<char[]> utf8(symbol->GetUTF8Text(tesseract::RIL_SYMBOL));
        if (!utf8) continue;
        OcrSymbol read;
        read.text = utf8.get();
        int top = 0, bottom = 0;
        symbol->BoundingBox(tesseract::RIL_SYMBOL, &read.left, &top, &read.right, &bottom);
        read.confidence = symbol->Confidence(tesseract::RIL_SYMBOL);
        read.startsWord = symbol->IsAtBeginningOf(tesseract::RIL_WORD);
        lines.back().push_back(std::move(read));
    } while (symbol->Next(tesseract::RIL_SYMBOL));
    return lines;
}

// The line height (see LineHeight) at which tesseract reads the print form's lines best, and the
// height above which a page is scaled down to it. Of the 480 lines on nine 300 dpi pages of the
// print form (lines 23 pixels high), clean and scanned once, tesseract read 363 exactly as the
// pages came, 403 scaled to 14 pixels, 400 to 16 and 378 to 18. At 200 dpi (lines 15 pixels high)
// a page read best as it came: 139 of 160 on three scanned pages, 125 to 127 scaled to 14 to 18.
constexpr int PRINT_LINE_HEIGHT = 15;
constexpr int PRINT_MOST_LINE_HEIGHT = 17;

// The page scaled down for the print form's reading; nothing when it is read as it is.
PixPtr PrintFormScale(Pix& image) {
    const int height = LineHeight(image);
    if (height <= PRINT_MOST_LINE_HEIGHT) return nullptr;
    return ScaledToLineHeight(PixPtr(pixClone(&image)), height, PRINT_LINE_HEIGHT);
}

// The page's symbols as the engine reads them with these characters only, from the start.
std::vector<OcrSymbolLine> ReadWith(tesseract::TessBaseAPI& engine, Pix& image, std::string_view characters) {
    engine.SetVariable("tessedit_char_whitelist", std::string(characters).c_str());
    engine.SetImage(&image);
    if (engine.Recognize(nullptr) != 0) throw ScanError("tesseract could not read the page");
    return ReadSymbolLines(engine);
}

}  // namespace

std::string RecognisedText(Pix& image, float sureConfidence) {
    tesseract::TessBaseAPI engine;
    Configure(engine);
    std::string text = WrittenLines(ReadWith(engine, image, OCR_CHARACTERS), OcrWriting{sureConfidence, UNSURE_CHARACTER, 0, {}});
    if (!LooksLikePrintForm(text)) return text;
    // Each line of the print form is checked on its own, and the reader keeps the first reading of
    // a line that matches its check: the same recognition written twice, best guesses first, gives
    // it the lines that either way of writing them makes right. The print form's characters stand
    // on a grid, so a gap inside a group is a character tesseract lost: nearly always a 0 beside
    // another, which the first writing puts back and the second marks unknown.
    const PixPtr smaller = PrintFormScale(image);
    const std::vector<OcrSymbolLine> lines = ReadWith(engine, smaller ? *smaller : image, PRINT_READ_CHARACTERS);
    const int doublePitch = DoubleCharacterPitch(lines);
    text = WrittenLines(lines, OcrWriting{-1.0F, {}, doublePitch, "0"});
    text += WrittenLines(lines, OcrWriting{sureConfidence, UNSURE_CHARACTER, doublePitch, UNSURE_CHARACTER});
    return text;
}

}  // namespace parcelon
