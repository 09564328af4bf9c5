// SPDX-License-Identifier: MIT
// Drawing print forms with cairo's PDF surface; without cairo, a build that says it cannot.
#include "app/PrintFormPdf.h"

#include <unistd.h>

#include <cerrno>

#ifdef PARCELON_WITH_CAIRO
#include <cairo-pdf.h>
#include <cairo.h>
#endif

namespace parcelon {

#ifdef PARCELON_WITH_CAIRO
namespace {

// Draws each PrintPage as one A4 page of a PDF that cairo hands to WriteAll, which writes it to a
// descriptor CairoPdf borrows. AddPage sets the words and then the lines from the top margin down;
// Finish comes after the last page, as cairo can hold output back until the surface is finished.
// Drawing errors are not reported page by page: they stay in cairo's status, which Finish reads.
// Without cairo, CanWritePdf is false and Start gives null.
constexpr double A4_WIDTH = 595.28;   // points: 210 mm
constexpr double A4_HEIGHT = 841.89;  // 297 mm
constexpr double LEFT_MARGIN = 25.0;
constexpr double TOP_MARGIN = 30.0;

// Text cairo can show: valid UTF-8, every other byte as '?' (a FILENAME may hold any bytes).
std::string ShowableText(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // The lead byte tells the length: 0xC3 >> 5 is 0x6, so 2 bytes; 0xE2 >> 4 is 0xE, so 3. A
        // stray continuation byte such as 0x82 gets 0.
        const std::size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        bool valid = length != 0 && i + length <= text.size() && (c >= 0x20 || length > 1) && c != 0x7F;
        for (std::size_t k = 1; valid && k < length; ++k) valid = (static_cast<unsigned char>(text[i + k]) >> 6) == 0x2;
        if (valid) {
            out.append(text, i, length);
            i += length;
        } else {
            out += '?';
            ++i;
        }
    }
    return out;
}

// A write may take only part of the data, so it goes on with the rest until all is written or an
// error ends it.
cairo_status_t WriteAll(void* closure, const unsigned char* data, unsigned int length) {
    const int fd = *static_cast<const int*>(closure);
    while (length > 0) {
        const ssize_t written = ::write(fd, data, length);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return CAIRO_STATUS_WRITE_ERROR;
        data += written;
        length -= static_cast<unsigned int>(written);
    }
    return CAIRO_STATUS_SUCCESS;
}

class CairoPdf final : public PrintFormPdf {
public:
    explicit CairoPdf(int descriptor) : fd(descriptor) {
        // Cairo keeps the address of fd for its later calls of WriteAll, so this object must stay
        // where it is.
        surface = cairo_pdf_surface_create_for_stream(WriteAll, &fd, A4_WIDTH, A4_HEIGHT);
        cr = cairo_create(surface);
        cairo_select_font_face(cr, PRINT_FONT, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    }
    // Destroying a surface that was never finished finishes it, which can still write, so the
    // descriptor must be open here.
    ~CairoPdf() override {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    CairoPdf(const CairoPdf&) = delete;
    CairoPdf& operator=(const CairoPdf&) = delete;

    void AddPage(const PrintPage& page) override {
        cairo_set_source_rgb(cr, 0, 0, 0);
        double y = TOP_MARGIN;
        cairo_set_font_size(cr, PRINT_WORDS_POINTS);
        for (const std::string& words : page.words) {
            cairo_move_to(cr, LEFT_MARGIN, y);
            // Invalid UTF-8 would put cr into an error state, in which cairo ignores all later
            // drawing.
            cairo_show_text(cr, ShowableText(words).c_str());
            y += PRINT_WORDS_POINTS * 1.3;
        }
        // With two lines of words at 30 and 39.75, y is 49.5 here and the first line of the form
        // goes to 58.5.
        y += PRINT_LINE_POINTS;
        cairo_set_font_size(cr, PRINT_FONT_POINTS);
        for (const std::string& line : page.lines) {
            cairo_move_to(cr, LEFT_MARGIN, y);
            cairo_show_text(cr, line.c_str());
            y += PRINT_LINE_POINTS;
        }
        cairo_show_page(cr);
        ++pages;
    }

    bool Finish() override {
        cairo_surface_finish(surface);
        return cairo_status(cr) == CAIRO_STATUS_SUCCESS && cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
    }

    std::size_t Pages() const override { return pages; }

private:
    int fd;
    cairo_surface_t* surface = nullptr;  // owned
    cairo_t* cr = nullptr;               // owned
    std::size_t pages = 0;
};

}  // namespace

bool CanWritePdf() { return true; }

std::unique_ptr<PrintFormPdf> PrintFormPdf::Start(int descriptor) { return std::make_unique<CairoPdf>(descriptor); }

#else

bool CanWritePdf() { return false; }

// PrintFormOutput::Open asks CanWritePdf first, so it never comes to hold this null.
std::unique_ptr<PrintFormPdf> PrintFormPdf::Start(int) { return nullptr; }

#endif

}  // namespace parcelon
