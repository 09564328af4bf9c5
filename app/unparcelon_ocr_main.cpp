// SPDX-License-Identifier: MIT
// Entry point of unparcelon-ocr, the helper that unparcelon starts for each page of a scan: the
// OCR libraries are loaded only by the runs that read scans, and each page is read in a process
// of its own, on one thread.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <new>
#include <string>
#include <string_view>

#include "app/OcrHelper.h"
#include "app/PageImages.h"
#include "app/PageOcr.h"
#include "parcelon/files/ReadAt.h"

namespace parcelon {
namespace {

// The scan on standard input, read at offsets of its own: the runs that read its other pages
// share its descriptor, and with it its offset.
std::string ScanOnStandardInput() {
    std::string bytes;
    constexpr std::size_t CHUNK = 1 << 20;
    for (;;) {
        const std::size_t had = bytes.size();
        bytes.resize(had + CHUNK);
        const ReadAtResult read = ReadFullyAt(STDIN_FILENO, bytes.data() + had, CHUNK, had);
        if (read.failed) throw ScanError(std::string("cannot be read: ") + std::strerror(errno));
        bytes.resize(had + read.bytes);
        if (read.bytes < CHUNK) return bytes;
    }
}

ScanKind KindOf(const std::string& bytes) {
    const ScanKind kind = ScanKindOf(std::string_view(bytes).substr(0, SCAN_SIGNATURE_BYTES));
    if (kind == ScanKind::NotAScan) throw ScanError("neither a page image nor a PDF");
    return kind;
}

// The page number of "--page N", 1 on.
std::size_t PageNumber(const char* text) {
    const std::string value(text);
    if (value.empty() || value.size() > 6 || value.find_first_not_of("0123456789") != std::string::npos || std::stoul(value) == 0)
        throw ScanError("the page number \"" + value + "\" is not one from 1 on");
    return std::stoul(value);
}

int Run(int argc, char** argv) {
    const std::string_view usage = "usage: unparcelon-ocr --pages | --page N  (the scan on standard input)";
    const bool pages = argc == 2 && std::string_view(argv[1]) == OCR_HELPER_PAGES;
    const bool page = argc == 3 && std::string_view(argv[1]) == OCR_HELPER_PAGE;
    if (!pages && !page) {
        std::cerr << usage << '\n';
        return OCR_HELPER_USAGE;
    }
    try {
        std::string bytes = ScanOnStandardInput();
        const ScanKind kind = KindOf(bytes);
        const PageImages images(std::move(bytes), kind);
        if (pages) {
            std::cout << images.Pages() << '\n';
            return std::cout.flush() ? 0 : OCR_HELPER_FAILED;
        }
        const std::size_t number = PageNumber(argv[2]);
        if (number > images.Pages()) throw ScanError("has no page " + std::to_string(number));
        PageContent content = images.Page(number - 1);
        if (content.text) std::cout << *content.text;
        else std::cout << RecognisedText(*PreparedForOcr(std::move(content.image)));
        return std::cout.flush() ? 0 : OCR_HELPER_FAILED;
    } catch (const ScanError& error) {
        std::cerr << error.what() << '\n';
        return OCR_HELPER_FAILED;
    } catch (const std::bad_alloc&) {
        std::cerr << "out of memory\n";
        return OCR_HELPER_FAILED;
    }
}

}  // namespace
}  // namespace parcelon

int main(int argc, char** argv) { return parcelon::Run(argc, argv); }
