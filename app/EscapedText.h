// SPDX-License-Identifier: MIT
// EscapedText: the one way unparcelon shows bytes it did not write itself (names from piece
// headers and from the command line), on the console and in JSON.
#pragma once

#include <string>
#include <string_view>

namespace parcelon {

// Where the text goes. Console: every byte below 0x20, DEL, every byte that is not part of a valid
// UTF-8 character and the two bytes of each C1 control (U+0080 to U+009F) as \xHH (upper-case
// digits), so that no byte can act on a terminal.
// Json: the inside of a JSON string literal, with the same bytes as JSON escapes (\n, \r, \t, \b,
// \f, or \u00XX, a stray byte by its Latin-1 value) and quotes and backslashes escaped.
// Valid UTF-8 stays as it is in both.
enum class EscapeStyle { Console, Json };

std::string EscapeText(std::string_view bytes, EscapeStyle style);

}  // namespace parcelon
