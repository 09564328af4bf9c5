// SPDX-License-Identifier: MIT
// EscapedText: which bytes are shown as they are, and the escapes of the others.
#include "app/EscapedText.h"

#include <cstdio>

#include "parcelon/codec/HexEncoder.h"

namespace parcelon {
namespace {

unsigned char At(std::string_view s, std::size_t i) { return static_cast<unsigned char>(s[i]); }

bool IsContinuation(std::string_view s, std::size_t i) { return i < s.size() && (At(s, i) & 0xC0) == 0x80; }

// The lead bytes of the UTF-8 characters of two to four bytes, and the range their second byte must
// be in: narrower after E0, ED, F0 and F4, which keeps out overlong forms, UTF-16 surrogates and
// values past U+10FFFF.
struct LeadBytes {
    unsigned char first, last;
    std::size_t length;
    unsigned char secondLow, secondHigh;
};
constexpr LeadBytes LEADS[] = {
    {0xC2, 0xDF, 2, 0x80, 0xBF}, {0xE0, 0xE0, 3, 0xA0, 0xBF}, {0xE1, 0xEC, 3, 0x80, 0xBF},
    {0xED, 0xED, 3, 0x80, 0x9F}, {0xEE, 0xEF, 3, 0x80, 0xBF}, {0xF0, 0xF0, 4, 0x90, 0xBF},
    {0xF1, 0xF3, 4, 0x80, 0xBF}, {0xF4, 0xF4, 4, 0x80, 0x8F},
};

// The length of the valid UTF-8 character of two to four bytes at s[i], or 0.
std::size_t MultiByteCharacter(std::string_view s, std::size_t i) {
    for (const LeadBytes& lead : LEADS) {
        if (At(s, i) < lead.first || At(s, i) > lead.last) continue;
        if (i + 1 >= s.size() || At(s, i + 1) < lead.secondLow || At(s, i + 1) > lead.secondHigh) return 0;
        for (std::size_t k = 2; k < lead.length; ++k)
            if (!IsContinuation(s, i + k)) return 0;
        return lead.length;
    }
    return 0;
}

void AppendConsoleEscape(std::string& text, unsigned char c) {
    const byte b = c;
    text.append("\\x").append(UpperHex({&b, 1}));
}

void AppendJsonEscape(std::string& text, unsigned char c) {
    switch (c) {
        case '"': text += "\\\""; return;
        case '\\': text += "\\\\"; return;
        case '\n': text += "\\n"; return;
        case '\r': text += "\\r"; return;
        case '\t': text += "\\t"; return;
        case '\b': text += "\\b"; return;
        case '\f': text += "\\f"; return;
        default: break;
    }
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\u%04x", c);
    text += escape;
}

// Printable ASCII that the style shows as it is: JSON escapes its quote and backslash.
bool ShownAsItIs(unsigned char c, EscapeStyle style) {
    if (c < 0x20 || c >= 0x7F) return false;
    return style == EscapeStyle::Console || (c != '"' && c != '\\');
}

// U+0080 to U+009F, the C1 controls, are valid UTF-8 (C2 80 to C2 9F), but some terminals act on
// them as on ESC [ and the like.
bool IsC1Control(std::string_view s, std::size_t i, std::size_t length) {
    return length == 2 && At(s, i) == 0xC2 && At(s, i + 1) <= 0x9F;
}

}  // namespace

std::string EscapeText(std::string_view bytes, EscapeStyle style) {
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const unsigned char c = At(bytes, i);
        if (ShownAsItIs(c, style)) {
            text += static_cast<char>(c);
            ++i;
        } else if (const std::size_t length = c >= 0x80 ? MultiByteCharacter(bytes, i) : 0;
                   length != 0 && !(style == EscapeStyle::Console && IsC1Control(bytes, i, length))) {
            text += bytes.substr(i, length);
            i += length;
        } else {
            // a control character, DEL or a stray byte; for the console also a C1 control's first
            // byte (its second is then a stray byte), for JSON a quote or a backslash
            if (style == EscapeStyle::Console) AppendConsoleEscape(text, c);
            else AppendJsonEscape(text, c);
            ++i;
        }
    }
    return text;
}

}  // namespace parcelon
