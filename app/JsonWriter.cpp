// SPDX-License-Identifier: MIT
// JsonWriter: JSON text with its separators and its string escapes.
#include "app/JsonWriter.h"

#include <cstdio>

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

void AppendEscape(std::string& text, unsigned char c) {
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

}  // namespace

std::string JsonString(std::string_view bytes) {
    std::string text = "\"";
    for (std::size_t i = 0; i < bytes.size();) {
        const unsigned char c = At(bytes, i);
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            text += static_cast<char>(c);
            ++i;
        } else if (const std::size_t length = c >= 0x80 ? MultiByteCharacter(bytes, i) : 0; length != 0) {
            text += bytes.substr(i, length);
            i += length;
        } else {
            AppendEscape(text, c);  // a control character, a quote, a backslash, DEL or a stray byte
            ++i;
        }
    }
    return text + "\"";
}

void JsonWriter::BeforeValue() {
    if (afterKey) {
        afterKey = false;
        return;
    }
    if (opened.empty()) return;
    if (opened.back()) text += ',';
    opened.back() = true;
}

JsonWriter& JsonWriter::BeginObject() {
    BeforeValue();
    text += '{';
    opened.push_back(false);
    return *this;
}

JsonWriter& JsonWriter::EndObject() {
    text += '}';
    opened.pop_back();
    return *this;
}

JsonWriter& JsonWriter::BeginArray() {
    BeforeValue();
    text += '[';
    opened.push_back(false);
    return *this;
}

JsonWriter& JsonWriter::EndArray() {
    text += ']';
    opened.pop_back();
    return *this;
}

JsonWriter& JsonWriter::Key(std::string_view name) {
    BeforeValue();
    text += JsonString(name);
    text += ':';
    afterKey = true;
    return *this;
}

JsonWriter& JsonWriter::String(std::string_view bytes) {
    BeforeValue();
    text += JsonString(bytes);
    return *this;
}

JsonWriter& JsonWriter::Number(std::uint64_t value) {
    BeforeValue();
    text += std::to_string(value);
    return *this;
}

JsonWriter& JsonWriter::Bool(bool value) {
    BeforeValue();
    text += value ? "true" : "false";
    return *this;
}

JsonWriter& JsonWriter::Null() {
    BeforeValue();
    text += "null";
    return *this;
}

}  // namespace parcelon
