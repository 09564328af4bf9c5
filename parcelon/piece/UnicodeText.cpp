// SPDX-License-Identifier: MIT
// UTF-16 to UTF-8, and the look-alikes of ASCII.
#include "parcelon/piece/UnicodeText.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "parcelon/codec/HexEncoder.h"

namespace parcelon {
namespace {

// Converts text in other encodings and notations to plain UTF-8. Utf16Text and JsonEscapes work on
// a stream: Put may be given bytes cut anywhere, an unfinished unit or escape waits for the next
// call, and End closes the text. The look-alike and HTML functions keep nothing between calls and
// take a line at a time. Code points from UTF-16 units, JSON escapes and HTML entities reach the
// output through AppendUtf8, with REPLACEMENT put in for surrogates without a partner and for
// numbers that are no valid code point.
constexpr char32_t REPLACEMENT = 0xFFFD;

}  // namespace

// Spreads the bits of c over one to four bytes, six bits in each byte after the first: U+20AC
// becomes E2 82 AC. It does not check c, so callers must keep surrogates and values above 0x10FFFF
// away from it.
void AppendUtf8(char32_t c, std::string& out) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Picks the form from the first two bytes, which Put has gathered in start. A byte-order mark
// settles it and is dropped; without one, an ASCII character beside a zero byte does, so 41 00 is
// Little and 00 41 is Big. Anything else passes through as it is.
void Utf16Text::Decide(std::string& out) {
    const auto b0 = static_cast<unsigned char>(start[0]), b1 = static_cast<unsigned char>(start[1]);
    std::string_view rest(start);
    if (b0 == 0xFF && b1 == 0xFE) form = Form::Little, rest.remove_prefix(2);
    else if (b0 == 0xFE && b1 == 0xFF) form = Form::Big, rest.remove_prefix(2);
    else if (b0 != 0 && b0 < 0x80 && b1 == 0) form = Form::Little;
    else if (b0 == 0 && b1 != 0 && b1 < 0x80) form = Form::Big;
    else form = Form::NotUtf16;
    // rest points into start, so its bytes are copied before start is cleared. form is no longer
    // Unknown here, so Put handles them without coming back to Decide.
    const std::string held = std::string(rest);
    start.clear();
    Put(held, out);
}

void Utf16Text::Put(std::string_view bytes, std::string& out) {
    if (form == Form::Unknown) {
        const std::size_t wanted = std::min<std::size_t>(2 - start.size(), bytes.size());
        start.append(bytes.substr(0, wanted));
        bytes.remove_prefix(wanted);
        if (start.size() < 2) return;
        Decide(out);
    }
    if (form == Form::NotUtf16) {
        out.append(bytes);
        return;
    }
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (pendingByte < 0) {
            pendingByte = b;
            continue;
        }
        // pendingByte is below zero while no byte waits, so a unit split between two calls is
        // still joined: 3D, then D8, gives 0xD83D in Little.
        const auto first = static_cast<std::uint16_t>(pendingByte);
        pendingByte = -1;
        Unit(form == Form::Little ? static_cast<std::uint16_t>(b << 8 | first) : static_cast<std::uint16_t>(first << 8 | b), out);
    }
}

void Utf16Text::Unit(std::uint16_t unit, std::string& out) {
    if (unit >= 0xD800 && unit < 0xDC00) {  // a high surrogate: the low one follows
        if (high != 0) AppendUtf8(REPLACEMENT, out);
        high = unit;
        return;
    }
    // For D83D, then DE00, the sum is 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600. Zero can stand for
    // no waiting high surrogate because a real one is at least 0xD800.
    if (unit >= 0xDC00 && unit < 0xE000) {
        // code point = 0x10000 + (high - 0xD800) * 0x400 + (low - 0xDC00)
        if (high != 0) AppendUtf8(0x10000 + (char32_t{high} - 0xD800) * 0x400 + (char32_t{unit} - 0xDC00), out);
        else AppendUtf8(REPLACEMENT, out);
        high = 0;
        return;
    }
    if (high != 0) AppendUtf8(REPLACEMENT, out);
    high = 0;
    AppendUtf8(unit, out);
}

void Utf16Text::End(std::string& out) {
    if (form == Form::Unknown) out.append(start);  // a text of one byte is not UTF-16
    *this = Utf16Text();
}

bool HoldsNonAscii(std::string_view text) {
    return std::ranges::any_of(text, [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

namespace {

enum class LookAlike { None, Space, Dash, Nothing };

struct LookAlikeForm {
    std::string_view utf8;
    LookAlike is;
};

// No entry is the beginning of another, so their order does not change what is found.
constexpr std::array<LookAlikeForm, 26> LOOK_ALIKES = {{
    {"\xC2\xA0", LookAlike::Space},          // no-break space
    {"\xE2\x80\x80", LookAlike::Space},      // en quad to hair space, U+2000 to U+200A
    {"\xE2\x80\x81", LookAlike::Space},
    {"\xE2\x80\x82", LookAlike::Space},
    {"\xE2\x80\x83", LookAlike::Space},
    {"\xE2\x80\x84", LookAlike::Space},
    {"\xE2\x80\x85", LookAlike::Space},
    {"\xE2\x80\x86", LookAlike::Space},
    {"\xE2\x80\x87", LookAlike::Space},
    {"\xE2\x80\x88", LookAlike::Space},
    {"\xE2\x80\x89", LookAlike::Space},
    {"\xE2\x80\x8A", LookAlike::Space},
    {"\xE2\x80\xAF", LookAlike::Space},      // narrow no-break space
    {"\xE2\x81\x9F", LookAlike::Space},      // medium mathematical space
    {"\xE3\x80\x80", LookAlike::Space},      // ideographic space
    {"\xE2\x80\x8B", LookAlike::Nothing},    // zero-width space, non-joiner, joiner
    {"\xE2\x80\x8C", LookAlike::Nothing},
    {"\xE2\x80\x8D", LookAlike::Nothing},
    {"\xE2\x81\xA0", LookAlike::Nothing},    // word joiner
    {"\xEF\xBB\xBF", LookAlike::Nothing},    // zero-width no-break space, the byte-order mark
    {"\xE2\x80\x90", LookAlike::Dash},       // hyphen, non-breaking hyphen, figure dash, en and em dash
    {"\xE2\x80\x91", LookAlike::Dash},
    {"\xE2\x80\x92", LookAlike::Dash},
    {"\xE2\x80\x93", LookAlike::Dash},
    {"\xE2\x80\x94", LookAlike::Dash},
    {"\xE2\x88\x92", LookAlike::Dash},       // minus sign
}};

// The look-alike at the front of text, and its length.
LookAlike LookAlikeAt(std::string_view text, std::size_t& length) {
    for (const LookAlikeForm& form : LOOK_ALIKES)
        if (text.starts_with(form.utf8)) {
            length = form.utf8.size();
            return form.is;
        }
    return LookAlike::None;
}

}  // namespace

// The result points into scratch: it lasts until scratch is changed, and line must not itself lie
// in scratch, which is cleared first. Dashes become '-' only between '<' and '>'; elsewhere they
// keep their own bytes, so an en dash in prose is unchanged.
std::string_view LookAlikesAsAscii(std::string_view line, std::string& scratch) {
    scratch.clear();
    bool inStartLine = false;
    for (std::size_t i = 0; i < line.size();) {
        const char c = line[i];
        if (c == '<') inStartLine = true;
        if (c == '>') inStartLine = false;
        std::size_t length = 0;
        const LookAlike is = static_cast<unsigned char>(c) >= 0x80 ? LookAlikeAt(line.substr(i), length) : LookAlike::None;
        switch (is) {
            // A byte that starts no look-alike is copied alone, and the other bytes of a longer
            // character follow one by one. length must be set here, or i would stand still.
            case LookAlike::None: scratch += c, length = 1; break;
            case LookAlike::Space: scratch += ' '; break;
            case LookAlike::Nothing: break;
            case LookAlike::Dash: scratch.append(inStartLine ? std::string_view("-") : line.substr(i, length)); break;
        }
        i += length;
    }
    return scratch;
}

}  // namespace parcelon

namespace parcelon {
namespace {

// The value of the hex digits of text, or -1 when one is not a hex digit or there are none.
long HexNumber(std::string_view text) {
    // Six digits are enough for 0x10FFFF and keep value far from overflowing a long.
    if (text.empty() || text.size() > 6) return -1;
    long value = 0;
    for (const char c : text) {
        const int digit = HexDigitValue(c);
        if (digit < 0) return -1;
        value = value * 16 + digit;
    }
    return value;
}

long DecimalNumber(std::string_view text) {
    // The highest code point, 1114111, has seven digits.
    if (text.empty() || text.size() > 7) return -1;
    long value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

void AppendCodePoint(long c, std::string& out) {
    const bool valid = c > 0 && c <= 0x10FFFF && !(c >= 0xD800 && c < 0xE000);
    AppendUtf8(valid ? static_cast<char32_t>(c) : REPLACEMENT, out);
}

// Folds only text, so prefix must already be in lower case.
bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

// The tags whose start or end breaks a line in rendered HTML.
bool BreaksLine(std::string_view tag) {
    // The character after the name must end it, so "p class=x" and "BR/" match, while "param" does
    // not match "p".
    for (const std::string_view name : {"br", "p", "/p", "div", "/div", "pre", "/pre", "/li", "/tr", "/h1", "/h2", "/h3",
                                        "/h4", "/h5", "/h6", "/blockquote", "/table"})
        if (StartsWithIgnoringCase(tag, name) &&
            (tag.size() == name.size() || tag[name.size()] == ' ' || tag[name.size()] == '/' || tag[name.size()] == '\t'))
            return true;
    return false;
}

}  // namespace

// While no escape is open, everything up to the next backslash is copied at once. From there Step
// takes one byte at a time until pending is empty again, even across calls.
void JsonEscapes::Put(std::string_view bytes, std::string& out) {
    while (!bytes.empty()) {
        if (pending.empty()) {
            const std::size_t backslash = bytes.find('\\');
            out.append(bytes.substr(0, backslash));
            if (backslash == std::string_view::npos) return;
            bytes.remove_prefix(backslash);
        }
        Step(bytes.front(), out);
        bytes.remove_prefix(1);
    }
}

void JsonEscapes::Step(char c, std::string& out) {
    pending += c;
    if (pending.size() == 1) return;
    if (pending[1] == 'u') {
        if (pending.size() > 2 && HexDigitValue(c) < 0) {
            out += pending;  // no escape after all
            pending.clear();
        } else if (pending.size() == 6) {
            AppendCodePoint(HexNumber(std::string_view(pending).substr(2)), out);
            pending.clear();
        }
        return;
    }
    switch (pending[1]) {
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case '/': case '"': case '\\': out += pending[1]; break;
        default: out += pending; break;
    }
    pending.clear();
}

// Writes out, as it stands, an escape that the end of the text cut short.
void JsonEscapes::End(std::string& out) {
    out += pending;
    pending.clear();
}

// Looks for the start of an entity first, then for a tag that breaks a line; other tags, such as
// one for bold text, do not count by themselves.
bool HoldsHtml(std::string_view line) {
    for (std::size_t at = line.find('&'); at != std::string_view::npos; at = line.find('&', at + 1)) {
        const std::string_view rest = line.substr(at + 1);
        for (const std::string_view name : {"lt;", "gt;", "amp;", "quot;", "nbsp;", "#"})
            if (rest.starts_with(name)) return true;
    }
    for (std::size_t at = line.find('<'); at != std::string_view::npos; at = line.find('<', at + 1)) {
        const std::size_t close = line.find('>', at);
        if (close == std::string_view::npos) break;
        if (BreaksLine(line.substr(at + 1, close - at - 1))) return true;
    }
    return false;
}

// Decodes in a single pass that goes on after each entity's semicolon, so what an entity yields is
// not decoded again: "&amp;lt;" becomes "&lt;". Tags that break a line leave a line feed, so the
// result may hold several lines.
std::string HtmlAsText(std::string_view line) {
    std::string out;
    out.reserve(line.size());
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        // Only a letter, '/' or '!' after the '<' makes it a tag, so "a < b" keeps its sign.
        if (c == '<' && i + 1 < line.size() && (std::isalpha(static_cast<unsigned char>(line[i + 1])) || line[i + 1] == '/' || line[i + 1] == '!')) {
            const std::size_t close = line.find('>', i);
            if (close == std::string_view::npos) {
                out.append(line.substr(i));
                break;
            }
            if (BreaksLine(line.substr(i + 1, close - i - 1))) out += '\n';
            i = close;
            continue;
        }
        if (c != '&') {
            out += c;
            continue;
        }
        const std::size_t semicolon = line.find(';', i);
        // The semicolon may be at most ten characters after the '&'. Beyond that, or without one,
        // name is empty, code stays -1 and the '&' is copied as plain text.
        const std::string_view name = semicolon == std::string_view::npos || semicolon - i > 10
                                          ? std::string_view()
                                          : line.substr(i + 1, semicolon - i - 1);
        long code = -1;
        if (name == "lt") code = '<';
        else if (name == "gt") code = '>';
        else if (name == "amp") code = '&';
        else if (name == "quot") code = '"';
        else if (name == "apos") code = '\'';
        else if (name == "nbsp") code = 0xA0;
        else if (name.starts_with("#x") || name.starts_with("#X")) code = HexNumber(name.substr(2));
        else if (name.starts_with("#")) code = DecimalNumber(name.substr(1));
        if (code < 0) {
            out += c;
            continue;
        }
        AppendCodePoint(code, out);
        i = semicolon;
    }
    return out;
}

}  // namespace parcelon
