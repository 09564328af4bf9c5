// SPDX-License-Identifier: MIT
// PrintFormPdf: the pages of print forms drawn into a PDF through cairo, the font embedded.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "parcelon/piece/PrintFormLayout.h"

namespace parcelon {

// Whether this build can write PDF (it was built with cairo).
bool CanWritePdf();

// The font and sizes of the print form on A4 paper. Nimbus Mono PS (URW's Courier, Debian's
// fonts-urw-base35) at 9 points read back with the fewest errors of the monospaced fonts tried.
inline constexpr const char* PRINT_FONT = "Nimbus Mono PS";
inline constexpr double PRINT_FONT_POINTS = 9.0;
inline constexpr double PRINT_LINE_POINTS = 9.0;   // 8 lines an inch
inline constexpr double PRINT_WORDS_POINTS = 7.5;  // the words for people above the lines

// A PDF being drawn into an open file, one A4 page for each page of a print form. Borrows the
// descriptor, which it writes from its current offset; owns the cairo surface.
class PrintFormPdf {
public:
    // Nothing when this build cannot write PDF.
    static std::unique_ptr<PrintFormPdf> Start(int descriptor);
    virtual ~PrintFormPdf() = default;

    virtual void AddPage(const PrintPage& page) = 0;
    // Ends the document and writes what is left; false when anything could not be written.
    virtual bool Finish() = 0;
    virtual std::size_t Pages() const = 0;
};

}  // namespace parcelon
