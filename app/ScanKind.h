// SPDX-License-Identifier: MIT
// ScanKind: whether a file is a page image or a PDF, known by its first bytes and never by its name.
#pragma once

#include <cstddef>
#include <string_view>

namespace parcelon {

enum class ScanKind {
    NotAScan,
    Image,  // PNG, JPEG, TIFF or PNM (PBM, PGM, PPM)
    Pdf,
};

// The bytes ScanKindOf looks at: every signature it knows fits in them.
constexpr std::size_t SCAN_SIGNATURE_BYTES = 8;

// The kind of a file that begins with head (its first SCAN_SIGNATURE_BYTES bytes, or all of a
// shorter file).
ScanKind ScanKindOf(std::string_view head);

// The kind of the regular file open at the borrowed descriptor, read at its start; NotAScan when
// it cannot be read.
ScanKind ScanKindOfFile(int fd);

}  // namespace parcelon
