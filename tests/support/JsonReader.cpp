// SPDX-License-Identifier: MIT
// Test support: the JSON reader, a recursive descent over the grammar of RFC 8259.
#include "support/JsonReader.h"

#include <algorithm>
#include <utility>

namespace parcelon::test {
namespace {

// Reads one JSON text from left to right with a single cursor, at, that the methods share and that
// only moves forward. Value looks at the first character and hands over to the method for that
// kind, and Object and Array call Value again for what they hold. Each method leaves at just past
// what it read, so its caller goes on from there. Any breach of the grammar ends the whole parse
// through Fail, which throws, so no half-built value reaches the caller.
class Parser {
public:
    explicit Parser(std::string_view text) : text(text) {}

    JsonValue Document() {
        JsonValue value = Value();
        SkipBlanks();
        // Value stops after the first complete value, so without this check "1 2" would read as 1.
        if (at != text.size()) Fail("text after the value");
        return value;
    }

private:
    [[noreturn]] void Fail(const std::string& what) const {
        throw JsonError("JSON: " + what + " at offset " + std::to_string(at));
    }
    void SkipBlanks() {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) ++at;
    }
    // Skips blanks and returns the next character without taking it. On return at is inside the
    // text, so callers may index text[at] or step over it without a check of their own.
    char Peek() {
        SkipBlanks();
        if (at == text.size()) Fail("unexpected end");
        return text[at];
    }
    void Expect(char c) {
        if (Peek() != c) Fail(std::string("expected '") + c + "'");
        ++at;
    }
    void Word(std::string_view word) {
        // substr shortens at the end of the text, so a cut-off "tru" compares unequal instead of
        // being read past its end.
        if (text.substr(at, word.size()) != word) Fail("unknown word");
        at += word.size();
    }

    JsonValue Value() {
        JsonValue value;
        // Peek leaves at on the first character of the value, which StringBody and Number count
        // on, as neither skips blanks.
        switch (Peek()) {
            case '{': return Object();
            case '[': return Array();
            case '"': value.kind = JsonValue::Kind::String; value.text = StringBody(); return value;
            case 't': Word("true"); value.kind = JsonValue::Kind::Bool; value.boolean = true; return value;
            case 'f': Word("false"); value.kind = JsonValue::Kind::Bool; return value;
            case 'n': Word("null"); return value;
            // Any other character lands here too: a stray letter or bracket fails in Digits with
            // "expected a digit".
            default: return Number();
        }
    }

    JsonValue Object() {
        JsonValue value;
        value.kind = JsonValue::Kind::Object;
        Expect('{');
        if (Peek() == '}') {
            ++at;
            return value;
        }
        for (;;) {
            // Also reached after a comma, so {"a":1,} fails here on the closing brace.
            if (Peek() != '"') Fail("expected a member name");
            std::string key = StringBody();
            const bool repeated = std::ranges::any_of(value.members, [&](const auto& member) { return member.name == key; });
            if (repeated) Fail("member \"" + key + "\" twice");
            Expect(':');
            value.members.push_back(JsonMember{std::move(key), Value()});
            if (Peek() == '}') {
                ++at;
                return value;
            }
            Expect(',');
        }
    }

    JsonValue Array() {
        JsonValue value;
        value.kind = JsonValue::Kind::Array;
        Expect('[');
        if (Peek() == ']') {
            ++at;
            return value;
        }
        for (;;) {
            // After a comma a value must follow: in [1,] the bracket goes to Number, which refuses
            // it.
            value.elements.push_back(Value());
            if (Peek() == ']') {
                ++at;
                return value;
            }
            Expect(',');
        }
    }

    bool Digit() const { return at < text.size() && text[at] >= '0' && text[at] <= '9'; }
    void Digits() {
        if (!Digit()) Fail("expected a digit");
        while (Digit()) ++at;
    }

    // Checks the form of the number but converts nothing: the characters from start to at are kept
    // as written, so -12.50 stays "-12.50" and loses no precision.
    JsonValue Number() {
        const std::size_t start = at;
        if (text[at] == '-') ++at;
        // A leading 0 is the whole integer part, so further digits are left for the check at the
        // end.
        if (at < text.size() && text[at] == '0') ++at;
        else Digits();
        if (at < text.size() && text[at] == '.') {
            ++at;
            Digits();
        }
        if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
            ++at;
            if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
            Digits();
        }
        // Digits takes every digit it meets, so one can be left only after a lone leading 0: 012
        // stops after the 0 and fails here on the 1.
        if (Digit()) Fail("a leading zero");
        JsonValue value;
        value.kind = JsonValue::Kind::Number;
        value.text = std::string(text.substr(start, at - start));
        return value;
    }

    unsigned Hex4() {
        // Checked once for all four digits, so that the loop can index the text freely.
        if (at + 4 > text.size()) Fail("short \\u escape");
        unsigned code = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = text[at++];
            const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (digit < 0) Fail("bad \\u escape");
            // Each digit shifts the earlier ones up by four bits: 00e9 gives 0, 0, 14, then 14 *
            // 16 + 9 = 233.
            code = code * 16 + static_cast<unsigned>(digit);
        }
        return code;
    }

    // Appends code in one to four bytes, the lead byte first and then six bits in each following
    // byte. 0xE9 becomes 0xC3 0xA9. Unicode passes no surrogates and nothing above 0x10FFFF, so
    // four bytes are enough.
    static void AppendUtf8(std::string& out, unsigned code) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | code >> 6);
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | code >> 12);
            out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | code >> 18);
            out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    // A \u escape, with the second half of a surrogate pair when it is the first.
    void Unicode(std::string& out) {
        unsigned code = Hex4();
        if (code >= 0xDC00 && code <= 0xDFFF) Fail("a lone low surrogate");
        if (code >= 0xD800 && code <= 0xDBFF) {
            // The second half must follow at once as another escape; at the end of the text substr
            // comes out shorter and the comparison fails as well.
            if (text.substr(at, 2) != "\\u") Fail("a lone high surrogate");
            at += 2;
            const unsigned low = Hex4();
            if (low < 0xDC00 || low > 0xDFFF) Fail("a lone high surrogate");
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        AppendUtf8(out, code);
    }

    // Expects at on the opening quote and returns the decoded content with at past the closing
    // one. Bytes from 0x80 up are copied unchecked.
    std::string StringBody() {
        ++at;  // the opening quote
        std::string out;
        for (;;) {
            if (at == text.size()) Fail("unterminated string");
            const char c = text[at++];
            if (c == '"') return out;
            // Where char is signed, the bytes of UTF-8 sequences are negative and would pass for
            // control characters without the cast.
            if (static_cast<unsigned char>(c) < 0x20) Fail("a control character in a string");
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at == text.size()) Fail("unterminated escape");
            switch (const char e = text[at++]) {
                case '"': case '\\': case '/': out += e; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': Unicode(out); break;
                default: Fail("unknown escape");
            }
        }
    }

    // Only a view: the caller's text must outlive the parser. The values copy what they keep, so
    // they do not depend on it.
    std::string_view text;
    std::size_t at = 0;
};

[[noreturn]] void WrongKind(const char* wanted) { throw JsonError(std::string("JSON: not ") + wanted); }

}  // namespace

// Searches the members in order. The reference returned points into this value and lasts no longer
// than it.
const JsonValue& JsonValue::operator[](std::string_view key) const {
    if (kind != Kind::Object) WrongKind("an object");
    for (const auto& [name, value] : members)
        if (name == key) return value;
    throw JsonError("JSON: no member \"" + std::string(key) + "\"");
}

const JsonValue& JsonValue::operator[](std::size_t index) const {
    if (kind != Kind::Array) WrongKind("an array");
    if (index >= elements.size()) throw JsonError("JSON: no element " + std::to_string(index));
    return elements[index];
}

std::size_t JsonValue::Size() const {
    if (kind != Kind::Array) WrongKind("an array");
    return elements.size();
}

std::vector<std::string> JsonValue::Keys() const {
    if (kind != Kind::Object) WrongKind("an object");
    std::vector<std::string> keys;
    for (const auto& member : members) keys.push_back(member.name);
    return keys;
}

const std::string& JsonValue::String() const {
    // Numbers keep their characters in text too, so the kind must decide here, not whether text is
    // filled.
    if (kind != Kind::String) WrongKind("a string");
    return text;
}

std::uint64_t JsonValue::Unsigned() const {
    // Only digits pass, so -1, 1.0 and 1e3 are refused even where their value is whole. A number
    // beyond 64 bits passes this test and makes std::stoull throw std::out_of_range.
    const bool whole = kind == Kind::Number && !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
    if (!whole) WrongKind("a whole number");
    return std::stoull(text);
}

bool JsonValue::Bool() const {
    if (kind != Kind::Bool) WrongKind("true or false");
    return boolean;
}

JsonValue ParseJson(std::string_view text) { return Parser(text).Document(); }

}  // namespace parcelon::test
