// SPDX-License-Identifier: MIT
// PageImages: page images decoded by leptonica, PDF pages read or rendered by poppler.
#include "app/PageImages.h"

#include <leptonica/allheaders.h>
#include <poppler-document.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <vector>

namespace parcelon {
namespace {

// The line height (see LineHeight) that OCR reads best, and the height above which a page is
// scaled down to it.
constexpr int BEST_LINE_HEIGHT = 24;
constexpr int MOST_LINE_HEIGHT = 28;

const l_uint8* Bytes(const std::string& bytes) { return reinterpret_cast<const l_uint8*>(bytes.data()); }

// The pages of a TIFF file, or 0 when it cannot be read.
std::size_t TiffPages(const std::string& bytes) {
    std::FILE* stream = ::fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "rb");
    if (!stream) return 0;
    l_int32 count = 0;
    const bool counted = tiffGetCount(stream, &count) == 0;
    std::fclose(stream);
    return counted && count > 0 ? static_cast<std::size_t>(count) : 0;
}

// poppler's messages about a damaged PDF would reach the user's terminal in its words; the
// reader says what went wrong in its own.
void QuietPoppler(const std::string&, void*) {}

// A text layer that holds nothing but blanks is no text layer: a scanned page often has one.
bool HasText(const std::string& text) {
    return std::ranges::any_of(text, [](char c) { return c != ' ' && c != '\n' && c != '\r' && c != '\t' && c != '\f'; });
}

// The rendered page as an 8-bit leptonica image, row by row: poppler's rows may be padded.
PixPtr GreyPix(const poppler::image& rendered, int dpi) {
    const int width = rendered.width(), height = rendered.height();
    PixPtr pix(pixCreate(width, height, 8));
    if (!pix) throw ScanError("out of memory for a page image");
    pixSetResolution(pix.get(), dpi, dpi);
    l_uint32* data = pixGetData(pix.get());
    const l_int32 wordsPerLine = pixGetWpl(pix.get());
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const unsigned char*>(rendered.const_data()) +
                          static_cast<std::ptrdiff_t>(y) * rendered.bytes_per_row();
        l_uint32* line = data + static_cast<std::ptrdiff_t>(y) * wordsPerLine;
        for (int x = 0; x < width; ++x) SET_DATA_BYTE(line, x, row[x]);
    }
    return pix;
}

}  // namespace

void PixDeleter::operator()(Pix* pix) const { pixDestroy(&pix); }

// The height of the page's lines of print, in pixels: the median height of the bands of rows that
// hold ink; 0 when there are fewer than three. A row holds ink when it has more dark pixels than
// the white rows (the row a tenth of the way from the lightest, noise and all) by a tenth of the
// darkest row's excess, so that noise makes no band and joins none. The resolution a file states
// is often wrong or absent, and what OCR needs is letters of a size it reads well.
int LineHeight(Pix& grey) {
    const PixPtr ink(pixConvertTo1(&grey, 128));
    if (!ink) return 0;
    Numa* rows = pixCountPixelsByRow(ink.get(), nullptr);
    if (!rows) return 0;
    const l_int32 count = numaGetCount(rows);
    std::vector<l_int32> dark(static_cast<std::size_t>(std::max(count, 0)));
    for (l_int32 y = 0; y < count; ++y) numaGetIValue(rows, y, &dark[static_cast<std::size_t>(y)]);
    numaDestroy(&rows);
    if (dark.empty()) return 0;
    std::vector<l_int32> sorted = dark;
    // The white between and around the lines, with its noise: a tenth of the rows at least are
    // white on a page cut close to its print.
    std::ranges::nth_element(sorted, sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 10));
    const l_int32 typical = sorted[sorted.size() / 10];
    const l_int32 least = typical + (*std::ranges::max_element(dark) - typical) / 10;
    std::vector<int> bands;
    int band = 0;
    for (std::size_t y = 0; y <= dark.size(); ++y) {
        if (y < dark.size() && dark[y] > least) {
            ++band;
        } else if (band > 0) {
            bands.push_back(band);
            band = 0;
        }
    }
    // Fewer bands are no lines of print that can be measured.
    if (bands.size() < 3) return 0;
    std::ranges::nth_element(bands, bands.begin() + static_cast<std::ptrdiff_t>(bands.size() / 2));
    return bands[bands.size() / 2];
}

PageImages::PageImages(std::string fileBytes, ScanKind kind) : bytes(std::move(fileBytes)), kind(kind) {
    if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        throw ScanError("too large to be read as a scan");
    if (kind == ScanKind::Pdf) {
        poppler::set_debug_error_function(QuietPoppler, nullptr);
        // The document borrows the bytes, which it outlives not.
        pdf.reset(poppler::document::load_from_raw_data(bytes.data(), static_cast<int>(bytes.size())));
        if (!pdf) throw ScanError("not a PDF that can be read");
        if (pdf->is_locked()) throw ScanError("a PDF locked with a password");
        pages = static_cast<std::size_t>(std::max(pdf->pages(), 0));
        if (pages == 0) throw ScanError("a PDF without pages");
        return;
    }
    // leptonica says on standard error why it refuses a file; the reader says so itself.
    setMsgSeverity(L_SEVERITY_NONE);
    l_int32 format = IFF_UNKNOWN;
    findFileFormatBuffer(Bytes(bytes), &format);
    tiff = L_FORMAT_IS_TIFF(format);
    pages = tiff ? TiffPages(bytes) : 1;
    if (pages == 0) throw ScanError("not a TIFF image that can be read");
    l_int32 width = 0, height = 0, bitsPerSample = 0, samples = 0, colourMap = 0;
    if (!tiff && pixReadHeaderMem(Bytes(bytes), bytes.size(), &format, &width, &height, &bitsPerSample, &samples, &colourMap) != 0)
        throw ScanError("not an image that can be decoded");
}

PageImages::~PageImages() = default;

PageContent PageImages::Page(std::size_t index) const {
    return kind == ScanKind::Pdf ? PdfPage(index) : ImagePage(index);
}

PageContent PageImages::ImagePage(std::size_t index) const {
    PixPtr image(tiff ? pixReadMemTiff(Bytes(bytes), bytes.size(), static_cast<l_int32>(index))
                      : pixReadMem(Bytes(bytes), bytes.size()));
    if (!image) throw ScanError("not an image that can be decoded");
    return PageContent{std::nullopt, std::move(image)};
}

PageContent PageImages::PdfPage(std::size_t index) const {
    const std::scoped_lock lock(pdfUse);
    const std::unique_ptr<poppler::page> page(pdf->create_page(static_cast<int>(index)));
    if (!page) throw ScanError("page " + std::to_string(index + 1) + " cannot be read");
    const poppler::byte_array utf8 = page->text(poppler::rectf(), poppler::page::physical_layout).to_utf8();
    std::string text(utf8.begin(), utf8.end());
    if (HasText(text)) return PageContent{std::move(text), nullptr};
    poppler::page_renderer renderer;
    renderer.set_image_format(poppler::image::format_gray8);
    renderer.set_render_hint(poppler::page_renderer::antialiasing);
    renderer.set_render_hint(poppler::page_renderer::text_antialiasing);
    const poppler::image rendered = renderer.render_page(page.get(), PDF_DPI, PDF_DPI);
    if (!rendered.is_valid()) throw ScanError("page " + std::to_string(index + 1) + " cannot be rendered");
    return PageContent{std::nullopt, GreyPix(rendered, PDF_DPI)};
}

PixPtr ScaledToLineHeight(PixPtr grey, int measured, int height) {
    if (measured <= 0 || measured == height) return grey;
    const float scale = static_cast<float>(height) / static_cast<float>(measured);
    // Scaled down, each pixel is the mean of those it covers; scaled up, it is interpolated.
    PixPtr scaled{scale < 1 ? pixScaleAreaMap(grey.get(), scale, scale) : pixScale(grey.get(), scale, scale)};
    if (!scaled) return grey;
    // The resolution goes with the size, so that tesseract knows the letters' size.
    const auto rescaled = [scale](l_int32 dpi) { return static_cast<l_int32>(static_cast<float>(dpi) * scale + 0.5F); };
    pixSetResolution(scaled.get(), rescaled(pixGetXRes(grey.get())), rescaled(pixGetYRes(grey.get())));
    return scaled;
}

PixPtr PreparedForOcr(PixPtr image) {
    PixPtr grey(pixConvertTo8(image.get(), 0));
    if (!grey) throw ScanError("an image of a depth that cannot be read");
    image.reset();
    // Many programs write 72 dpi, or nothing, for a resolution they do not know; tesseract then
    // finds it from the size of the letters.
    if (pixGetXRes(grey.get()) < 100 || pixGetXRes(grey.get()) > 1200) pixSetResolution(grey.get(), 0, 0);
    // Straight first, so that the lines of print are bands of rows: across a page turned by one
    // degree a line falls by as much as two lines are apart. The default search covers 7 degrees
    // either way, more than a sheet laid on a scanner slips.
    l_float32 angle = 0, confidence = 0;
    if (PixPtr straight{pixFindSkewAndDeskew(grey.get(), 0, &angle, &confidence)}) grey = std::move(straight);
    // Tesseract misreads fewer characters of smaller lines of print than a 10-point line at 300
    // dpi, down to a point where the letters lose their shapes. Over 75 pages of Base64 (five
    // settings of enscript and paps, 9 to 12 points, 200 and 300 dpi, three of them as a scanner
    // gives them) lines scaled to 28 pixels had 4.82 characters wrong a line (edit distance), to
    // 24 pixels 4.69, to 20 pixels 4.62, as they came 5.00, and to 17 pixels 6.16 (11 in DejaVu Sans
    // Mono 9). A 600 dpi page read as it came gave "AS5SS5SC3F5B" for the FILECRC A55C3F5B.
    if (const int height = LineHeight(*grey); height > MOST_LINE_HEIGHT)
        grey = ScaledToLineHeight(std::move(grey), height, BEST_LINE_HEIGHT);
    return grey;
}

}  // namespace parcelon
