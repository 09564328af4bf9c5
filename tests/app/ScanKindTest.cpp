// SPDX-License-Identifier: MIT
// ScanKind: page images and PDFs known by their first bytes, and the texts and pieces that are not.
#include "app/ScanKind.h"

#include <gtest/gtest.h>

#include <string>

namespace parcelon {
namespace {

using namespace std::string_literals;

TEST(ScanKind, KnowsEachFormatByItsFirstBytesAlone) {
    const struct {
        std::string head;
        ScanKind kind;
    } cases[] = {
        {"\x89PNG\r\n\x1a\n"s, ScanKind::Image},
        {"\xff\xd8\xff\xe0\0\x10" "JF"s, ScanKind::Image},  // JFIF
        {"\xff\xd8\xff\xe1\0\x10" "Ex"s, ScanKind::Image},  // Exif
        {"II*\0\x08\0\0\0"s, ScanKind::Image},
        {"MM\0*\0\0\0\x08"s, ScanKind::Image},
        {"P5\n1934 9"s, ScanKind::Image},
        {"P6 100 10"s, ScanKind::Image},
        {"P4\n# made"s, ScanKind::Image},
        {"%PDF-1.4\n"s, ScanKind::Pdf},
        {"%PDF-"s, ScanKind::Pdf},
        // Not scans: a piece, text, a PNG cut short, PNM-like words, a PDF named in text.
        {"< START "s, ScanKind::NotAScan},
        {"PIECENO:"s, ScanKind::NotAScan},
        {"\x89PNG\r\n"s, ScanKind::NotAScan},
        {"P7 100 1"s, ScanKind::NotAScan},
        {"P5x"s, ScanKind::NotAScan},
        {"P1"s, ScanKind::NotAScan},
        {"A %PDF-1"s, ScanKind::NotAScan},
        {""s, ScanKind::NotAScan},
    };
    for (const auto& c : cases) EXPECT_EQ(ScanKindOf(c.head), c.kind) << c.head;
}

}  // namespace
}  // namespace parcelon
