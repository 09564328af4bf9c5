// SPDX-License-Identifier: MIT
// Text that editors and programs wrote in Unicode forms: UTF-16 turned back into UTF-8, and the
// look-alikes of the ASCII characters a piece is made of taken as those characters.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace parcelon {

// Appends the UTF-8 bytes of the character c (any code point up to U+10FFFF).
void AppendUtf8(char32_t c, std::string& out);

// Turns a text in UTF-16 into UTF-8 as it comes in chunks of any size. The byte order is that of
// its byte-order mark, or else that of its first character when that is ASCII (a zero byte behind
// it is little-endian, before it big-endian); a text that begins otherwise is not UTF-16, and is
// passed on as it is. Owns no more than a character's bytes between chunks.
class Utf16Text {
public:
    // Appends the UTF-8 form of bytes to out.
    void Put(std::string_view bytes, std::string& out);
    // The end of the text: a cut character is dropped, a lone first byte passed on. The next text
    // is judged anew.
    void End(std::string& out);

private:
    enum class Form { Unknown, NotUtf16, Little, Big };
    void Decide(std::string& out);
    void Unit(std::uint16_t unit, std::string& out);

    Form form = Form::Unknown;
    std::string start;         // the first bytes, while the form is not known
    int pendingByte = -1;      // the first byte of a unit cut between chunks
    std::uint16_t high = 0;    // a high surrogate waiting for its low one
};

// Whether text holds a byte outside ASCII, the only texts a look-alike can be in.
bool HoldsNonAscii(std::string_view text);

// Line with the Unicode look-alikes of a piece's syntax as their ASCII forms: no-break and the
// other Unicode spaces as blanks, zero-width characters and byte-order marks dropped, and inside a
// start line (from a '<' up to its '>') hyphens, dashes and the minus sign as '-'. Other text, a
// file's name among it, keeps its characters. Writes into scratch and returns a view of it.
std::string_view LookAlikesAsAscii(std::string_view line, std::string& scratch);

}  // namespace parcelon

namespace parcelon {

// Decodes the JSON string escapes of a text as it comes in chunks of any size: \r, \n and \t as
// the characters, \/ \" \\ as the second character, \uXXXX as the character in UTF-8; other
// backslashes stay as they are. A piece itself never holds a backslash, so its text passes as it
// is. Holds no more than an escape's six bytes between chunks.
class JsonEscapes {
public:
    // Appends the decoded form of bytes to out.
    void Put(std::string_view bytes, std::string& out);
    // The end of the text: a cut escape is passed on as it is.
    void End(std::string& out);

private:
    void Step(char c, std::string& out);
    std::string pending;  // a backslash and what followed it, while the escape is not whole
};

// Whether line holds HTML: a character reference (&lt; &gt; &amp; &quot; &nbsp; &#NN; &#xHH;) or a
// tag that breaks lines (<br>, <p>, </div> and the like). A piece itself never holds a '&', nor a
// '<' right before a letter.
bool HoldsHtml(std::string_view line);
// Line as HTML renders it in text: <br> and the ends of blocks as line breaks, other tags removed,
// the character references decoded.
std::string HtmlAsText(std::string_view line);

}  // namespace parcelon
