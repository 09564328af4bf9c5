// SPDX-License-Identifier: MIT
// JsonWriter: separators and nesting, and string escapes for arbitrary bytes, read back by the tests'
// own JSON reader.
#include "app/JsonWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/JsonReader.h"

namespace parcelon::test {
namespace {

// The chain puts a value after a key, elements after elements, empty containers as elements, and a
// member after a closed container, so a separator lost or doubled on leaving a nested level
// changes the text. The number is 2^64 - 1, which neither a signed 64-bit integer nor a double
// holds exactly.
TEST(JsonWriter, PutsCommasBetweenMembersAndElementsAtEveryDepth) {
    JsonWriter json;
    json.BeginObject()
        .Key("a").Number(1)
        .Key("b").BeginArray().Bool(true).Null().String("x").BeginObject().EndObject().BeginArray().EndArray().EndArray()
        .Key("c").BeginObject().Key("d").Number(18446744073709551615u).Key("e").Bool(false).EndObject()
        .EndObject();
    EXPECT_EQ(json.Text(), R"({"a":1,"b":[true,null,"x",{},[]],"c":{"d":18446744073709551615,"e":false}})");
    const JsonValue value = ParseJson(json.Text());
    EXPECT_EQ(value.Keys(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(value["b"].Size(), 5u);
    EXPECT_EQ(value["c"]["d"].Unsigned(), 18446744073709551615u);
}

struct EscapeCase {
    const char* what;
    // A std::string with its own length, because the control character case starts with a NUL
    // byte, where a plain C string would end.
    std::string bytes;
    std::string literal;
};

TEST(JsonWriter, StringsEscapeWhatJsonNeedsAndPassOnlyValidUtf8) {
    const std::vector<EscapeCase> cases{
        {"plain", "report.pdf", R"("report.pdf")"},
        {"quote and backslash", "a\"b\\c", R"("a\"b\\c")"},
        {"short escapes", "\n\r\t\b\f", R"("\n\r\t\b\f")"},
        {"other control characters and DEL", std::string("\0\x01\x1f\x7f", 4), R"("\u0000\u0001\u001f\u007f")"},
        {"two-byte character", "caf\xC3\xA9", "\"caf\xC3\xA9\""},
        {"three- and four-byte characters", "\xE2\x82\xAC\xF0\x9F\x98\x80", "\"\xE2\x82\xAC\xF0\x9F\x98\x80\""},
        {"Latin-1 byte", "caf\xE9", R"("caf\u00e9")"},
        {"overlong slash", "\xC0\xAF", R"("\u00c0\u00af")"},
        {"UTF-16 surrogate", "\xED\xA0\x80", R"("\u00ed\u00a0\u0080")"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", R"("\u00f4\u0090\u0080\u0080")"},
        {"cut character then ASCII", "\xE2\x82!", R"("\u00e2\u0082!")"},
        {"cut character at the end", "\xF0\x9F\x98", R"("\u00f0\u009f\u0098")"},
        {"stray continuation byte", "a\x80z", R"("a\u0080z")"},
    };
    for (const EscapeCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(JsonString(c.bytes), c.literal);
        // Parses the expected literal, not the output, so a table entry that is no valid JSON
        // fails too.
        EXPECT_NO_THROW(ParseJson(c.literal));
    }
}

// A byte that is no character of its own reads back as the Latin-1 character of its value.
TEST(JsonWriter, EveryByteReadsBackAsItselfOrAsItsLatin1Character) {
    // An int counter, since a byte would wrap from 255 to 0 and the loop would not end.
    for (int b = 0; b < 256; ++b) {
        SCOPED_TRACE(b);
        const std::string literal = JsonString(std::string(1, static_cast<char>(b)));
        // The cast matters where char is signed: bytes from 0x80 up would be negative and count as
        // control characters.
        EXPECT_TRUE(std::ranges::none_of(literal, [](char c) { return static_cast<unsigned char>(c) < 0x20; })) << literal;
        std::string expected;
        if (b < 0x80) {
            expected = std::string(1, static_cast<char>(b));
        } else {
            // The two-byte UTF-8 form of U+0080 to U+00FF. For E9, the top two bits give C0 | 3 =
            // C3 and the low six give 80 | 29 = A9.
            expected += static_cast<char>(0xC0 | b >> 6);
            expected += static_cast<char>(0x80 | (b & 0x3F));
        }
        EXPECT_EQ(ParseJson(literal).String(), expected);
    }
}

TEST(JsonReader, RefusesWhatTheGrammarDoesNotAllow) {
    for (const char* text : {"", "{", "[1,]", R"({"a":1,})", "01", "1.", "-", "tru", R"("\x")", "\"a\x01\"",
                             R"("\ud800")", R"("\udc00")", R"({"a":1,"a":2})", "1 2", "{'a':1}"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(ParseJson(text), JsonError);
    }
    // The surrogate pair D83D DE00 joins to U+1F600, four bytes in UTF-8; the blanks around the
    // string are skipped.
    EXPECT_EQ(ParseJson(R"( "\ud83d\ude00\u00e9\/" )").String(), "\xF0\x9F\x98\x80\xC3\xA9/");
}

}  // namespace
}  // namespace parcelon::test
