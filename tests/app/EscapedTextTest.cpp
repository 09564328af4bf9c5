// SPDX-License-Identifier: MIT
// EscapeText: control bytes, DEL and bytes outside valid UTF-8 never come out as they are, on the
// console or in JSON; valid UTF-8 does.
#include "app/EscapedText.h"

#include <gtest/gtest.h>

#include <string>

namespace parcelon::test {
namespace {

// Each row gives one input and its expected text in both styles, which part ways on a C1 control:
// C2 9B is valid UTF-8, so JSON keeps it while the console form escapes both bytes.
TEST(EscapedText, EachByteThatCouldActOnATerminalIsEscapedInBothStyles) {
    const struct {
        const char* what;
        // A std::string holds the NUL row whole: its explicit length of 8 keeps the d and DEL
        // after the zero byte.
        std::string bytes;
        // Backslashes are not doubled here, so a name that already reads \x1B looks the same as an
        // escaped ESC byte.
        std::string console;
        std::string json;
    } cases[] = {
        {"printable ASCII", "notes.txt", "notes.txt", "notes.txt"},
        {"a forged result line", "a\rn.bin: rebuilt, 20000 bytes\x1b[K", "a\\x0Dn.bin: rebuilt, 20000 bytes\\x1B[K",
         "a\\rn.bin: rebuilt, 20000 bytes\\u001b[K"},
        {"line feed, tab, NUL and DEL", std::string("a\nb\tc\0d\x7f", 8), "a\\x0Ab\\x09c\\x00d\\x7F",
         "a\\nb\\tc\\u0000d\\u007f"},
        {"quote and backslash", "say \"\\x1B\"", "say \"\\x1B\"", "say \\\"\\\\x1B\\\""},
        {"valid UTF-8 of two to four bytes", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
         "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
        {"a stray byte", "a\xff", "a\\xFF", "a\\u00ff"},
        {"an overlong form", "\xc0\xaf", "\\xC0\\xAF", "\\u00c0\\u00af"},
        {"a UTF-16 surrogate", "\xed\xa0\x80", "\\xED\\xA0\\x80", "\\u00ed\\u00a0\\u0080"},
        {"a character cut short", "\xe2\x82", "\\xE2\\x82", "\\u00e2\\u0082"},
        {"a C1 control, valid UTF-8 that a terminal may act on", "\xc2\x9b" "2J \xc2\xa0", "\\xC2\\x9B2J \xc2\xa0",
         "\xc2\x9b" "2J \xc2\xa0"},
    };
    for (const auto& c : cases) {
        // Names the row in a failure, since EXPECT_EQ lets the loop run on.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(EscapeText(c.bytes, EscapeStyle::Console), c.console);
        EXPECT_EQ(EscapeText(c.bytes, EscapeStyle::Json), c.json);
    }
}

}  // namespace
}  // namespace parcelon::test
