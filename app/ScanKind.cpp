// SPDX-License-Identifier: MIT
// ScanKind: the signatures of the page image formats and of PDF.
#include "app/ScanKind.h"

#include <array>

#include "parcelon/files/ReadAt.h"

namespace parcelon {
namespace {

using namespace std::string_view_literals;

// A PNM file begins with P1 to P6 and a blank (or the start of a comment) before its width. A text
// that happens to begin so is refused by the decoder and then read as text.
bool IsPnm(std::string_view head) {
    if (head.size() < 3 || head[0] != 'P' || head[1] < '1' || head[1] > '6') return false;
    const char next = head[2];
    return next == ' ' || next == '\n' || next == '\r' || next == '\t' || next == '#';
}

}  // namespace

ScanKind ScanKindOf(std::string_view head) {
    constexpr std::array imageSignatures{
        "\x89PNG\r\n\x1a\n"sv,  // PNG
        "\xff\xd8\xff"sv,       // JPEG (JFIF, Exif or bare)
        "II*\0"sv,              // TIFF, little-endian
        "MM\0*"sv,              // TIFF, big-endian
    };
    for (const std::string_view signature : imageSignatures)
        if (head.starts_with(signature)) return ScanKind::Image;
    if (IsPnm(head)) return ScanKind::Image;
    if (head.starts_with("%PDF-"sv)) return ScanKind::Pdf;
    return ScanKind::NotAScan;
}

ScanKind ScanKindOfFile(int fd) {
    std::array<char, SCAN_SIGNATURE_BYTES> head{};
    const ReadAtResult read = ReadFullyAt(fd, head.data(), head.size(), 0);
    if (read.failed) return ScanKind::NotAScan;
    return ScanKindOf(std::string_view(head.data(), read.bytes));
}

}  // namespace parcelon
