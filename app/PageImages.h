// SPDX-License-Identifier: MIT
// PageImages: the pages of a scan, a page image file (one page, or many in a TIFF) or a PDF, each
// given as its text layer or as a grey image made ready for OCR.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

#include "app/ScanKind.h"

struct Pix;
namespace poppler {
class document;
}

namespace parcelon {

// Frees a leptonica image.
struct PixDeleter {
    void operator()(Pix* pix) const;
};
using PixPtr = std::unique_ptr<Pix, PixDeleter>;

// A scan whose pages cannot be had: what is wrong with it.
class ScanError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One page: the text of a PDF page's text layer when it has one, else its image, grey, at a
// resolution OCR reads well, and turned straight.
struct PageContent {
    std::optional<std::string> text;
    PixPtr image;
};

// The pages of one scan file, held in memory. Page may be called from several threads at once: an
// image file's pages are decoded from the bytes on each call, and a PDF's are rendered one at a
// time (the renderer shares its document). Owns the file's bytes and the PDF's document.
class PageImages {
public:
    // Throws ScanError when the bytes are not a scan of that kind that can be read.
    PageImages(std::string bytes, ScanKind kind);
    ~PageImages();
    PageImages(const PageImages&) = delete;
    PageImages& operator=(const PageImages&) = delete;

    std::size_t Pages() const { return pages; }
    // Page index (0 on); throws ScanError when it cannot be decoded.
    PageContent Page(std::size_t index) const;

    // The resolution a PDF page without a text layer is rendered at.
    static constexpr int PDF_DPI = 300;

private:
    PageContent PdfPage(std::size_t index) const;
    PageContent ImagePage(std::size_t index) const;

    std::string bytes;
    ScanKind kind;
    bool tiff = false;
    std::size_t pages = 0;
    std::unique_ptr<poppler::document> pdf;
    mutable std::mutex pdfUse;
};

// The image made ready for OCR: grey, turned by the skew leptonica finds (up to a few degrees
// either way), and scaled down so that its lines of print are 24 pixels high when they are more
// than 28 (see LineHeight).
PixPtr PreparedForOcr(PixPtr image);

// The height of the grey image's lines of print, in pixels, measured on the image itself; 0 when
// it has too few lines to tell.
int LineHeight(Pix& grey);

// The grey image, whose lines of print are `measured` pixels high (see LineHeight), scaled so that
// they are `height` high; as it is when `measured` is 0.
PixPtr ScaledToLineHeight(PixPtr grey, int measured, int height);

}  // namespace parcelon
