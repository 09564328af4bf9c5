// SPDX-License-Identifier: MIT
// MailCharset: Latin-1, windows-1252 and UTF-16 parts turned into UTF-8.
#include "parcelon/piece/MailCharset.h"

#include <array>

#include "parcelon/piece/TextRules.h"

namespace parcelon {
namespace {

// windows-1252 differs from Latin-1 in 0x80 to 0x9F; its five unassigned bytes keep Latin-1's.
constexpr std::array<char32_t, 32> WINDOWS_1252_HIGH = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

// Names are matched trimmed and in lower case. The three UTF-16 names share one form, so the byte
// order in the name is not passed on.
MailCharset::MailCharset(std::string_view charset, MailPartSink& sink) : form(Form::AsIs), sink(sink) {
    const std::string name = LowerCopy(Trimmed(charset));
    if (name == "iso-8859-1" || name == "iso8859-1" || name == "latin1" || name == "latin-1" || name == "l1" ||
        name == "iso_8859-1")
        form = Form::Latin1;
    else if (name == "windows-1252" || name == "cp1252" || name == "x-cp1252")
        form = Form::Windows1252;
    else if (name == "utf-16" || name == "utf-16le" || name == "utf-16be" || name == "utf16")
        form = Form::Utf16;
}

void MailCharset::PartBytes(std::string_view bytes) {
    if (form == Form::AsIs) return sink.PartBytes(bytes);
    // The buffer is reused, so what the sink is given holds only until the next chunk.
    converted.clear();
    if (form == Form::Utf16) {
        utf16.Put(bytes, converted);
    } else {
        for (const char c : bytes) {
            // A plain char may be signed: 0x80 and above would turn negative and miss the range
            // test below.
            const auto b = static_cast<unsigned char>(c);
            // Byte 0x93 in windows-1252 takes entry 19, U+201C; in Latin-1 it stays U+0093.
            const bool windows = form == Form::Windows1252 && b >= 0x80 && b < 0xA0;
            AppendUtf8(windows ? WINDOWS_1252_HIGH[b - 0x80] : char32_t{b}, converted);
        }
    }
    if (!converted.empty()) sink.PartBytes(converted);
}

void MailCharset::PartEnd() {
    if (form == Form::Utf16) {
        // The last chunk's text is still in the buffer and would be sent twice without this.
        // Whatever the UTF-16 reader gives at its end must reach the sink before PartEnd does.
        converted.clear();
        utf16.End(converted);
        if (!converted.empty()) sink.PartBytes(converted);
    }
    sink.PartEnd();
}

}  // namespace parcelon
