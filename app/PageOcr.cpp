// SPDX-License-Identifier: MIT
// PageOcr: one tesseract engine per page, its result read character by character.
#include "app/PageOcr.h"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <memory>

#include "app/PageImages.h"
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

// A confidence below every one tesseract gives: no character is marked unsure.
constexpr float ALL_SURE = -1.0F;

// The text of each symbol, with its line and word breaks.
std::string ReadSymbols(tesseract::TessBaseAPI& engine, float sureConfidence) {
    std::string text;
    const std::unique_ptr<tesseract::ResultIterator> symbol(engine.GetIterator());
    if (!symbol || symbol->Empty(tesseract::RIL_SYMBOL)) return text;
    do {
        if (symbol->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) {
            if (!text.empty()) text += '\n';
        } else if (symbol->IsAtBeginningOf(tesseract::RIL_WORD)) {
            text += ' ';
        }
        const std::unique_ptr<char[]> utf8(symbol->GetUTF8Text(tesseract::RIL_SYMBOL));
        if (!utf8) continue;
        if (symbol->Confidence(tesseract::RIL_SYMBOL) < sureConfidence) text += UNSURE_CHARACTER;
        else text += utf8.get();
    } while (symbol->Next(tesseract::RIL_SYMBOL));
    if (!text.empty()) text += '\n';
    return text;
}

// The page's text as the engine reads it with these characters only, from the start.
std::string ReadWith(tesseract::TessBaseAPI& engine, Pix& image, std::string_view characters, float sureConfidence) {
    engine.SetVariable("tessedit_char_whitelist", std::string(characters).c_str());
    engine.SetImage(&image);
    if (engine.Recognize(nullptr) != 0) throw ScanError("tesseract could not read the page");
    return ReadSymbols(engine, sureConfidence);
}

}  // namespace

std::string RecognisedText(Pix& image, float sureConfidence) {
    tesseract::TessBaseAPI engine;
    Configure(engine);
    std::string text = ReadWith(engine, image, OCR_CHARACTERS, sureConfidence);
    if (!LooksLikePrintForm(text)) return text;
    // Each line of the print form is checked on its own, and the reader keeps the first reading of
    // a line that matches its check: the same recognition written twice, best guesses first, gives
    // it the lines that either way of writing them makes right.
    text = ReadWith(engine, image, PRINT_READ_CHARACTERS, ALL_SURE);
    text += ReadSymbols(engine, sureConfidence);
    return text;
}

}  // namespace parcelon
