// SPDX-License-Identifier: MIT
// OcrHelper: unparcelon-ocr, the program that reads one page of a scan, as unparcelon starts it.
// The OCR libraries load in a run that reads a scan and never in one that reads text pieces, and
// each page is read in a process of its own, on one thread, while the run's threads wait for them.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "parcelon/piece/PieceText.h"

namespace parcelon {

// The helper's command line: the scan is its standard input; "--pages" writes the page count and
// a line end, "--page N" the text of page N (1 on).
inline constexpr std::string_view OCR_HELPER_PAGES = "--pages";
inline constexpr std::string_view OCR_HELPER_PAGE = "--page";
inline constexpr std::string_view OCR_HELPER_NAME = "unparcelon-ocr";
// Its exit status: 0 done, OCR_HELPER_FAILED the scan or page cannot be read (its standard error
// says why, on its last line), OCR_HELPER_USAGE a command line it does not take.
inline constexpr int OCR_HELPER_FAILED = 2;
inline constexpr int OCR_HELPER_USAGE = 1;

// Whether this build made the helper (it was built with the OCR libraries).
bool OcrHelperBuilt();

// Where the helper is: beside the running program (in the build tree) or in the folder it is
// installed into, found from the program's own place; nothing when this build has none.
std::optional<std::string> OcrHelperPath();

// What a run of the helper gave: its standard output, held in a scratch file, or why there is none.
struct HelperOutput {
    std::shared_ptr<const SharedFile> file;  // the helper's standard output, when it succeeded
    std::string error;
};
// Runs the helper at helperPath in mode (OCR_HELPER_PAGES, or OCR_HELPER_PAGE for page) with the
// scan (borrowed) as its standard input, and waits for its end. Its environment is the program's,
// with OMP_THREAD_LIMIT=1 unless that is set: tesseract's OpenMP teams, one for each page running
// at once, spin for their turn on a busy machine (three pages on 15 cores under load: 8.2 s with
// them, 0.8 s without).
HelperOutput RunOcrHelper(const std::string& helperPath, const SharedFile& scan, std::string_view mode,
                          std::size_t page = 0);

}  // namespace parcelon
