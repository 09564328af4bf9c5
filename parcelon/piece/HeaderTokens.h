// SPDX-License-Identifier: MIT
// Reading the start line, the header and the end line of a piece by their words, wherever text
// handling has put the line breaks: joined onto one line, broken across lines, cut inside a word.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace parcelon {

// Where text holds a '<' from which on, blanks left out, the text is the start line or its
// beginning (a start line joined to the text after it, or cut by a narrow column); npos if nowhere.
std::size_t FindStartLineBegin(std::string_view text);

// Where text holds an end line, blanks left out: at its '<', up to after its '>' (whole), or up to
// the end of text when text ends inside it (cut, whole false); at is npos when there is none.
struct EndLineInText {
    std::size_t at = std::string_view::npos;
    std::size_t end = std::string_view::npos;
    bool whole = false;
};
EndLineInText FindEndLine(std::string_view text);

// What the token reading of a header found in its lines.
struct TokenHeader {
    enum class Outcome {
        NeedMore,    // every word so far is in place; the header goes on in lines still to come
        Header,      // the start line and every field, in order
        NotAHeader,  // a word is missing or out of its place
    };
    Outcome outcome = Outcome::NeedMore;
    // Header: the FILENAME, PIECENO and FILECRC lines as parcelon writes them, with the values as
    // found, for the header's parser to judge.
    std::array<std::string, 3> lines;
    // Header: where the body begins, in lines[bodyLine] at bodyOffset (which may be its end).
    std::size_t bodyLine = 0;
    std::size_t bodyOffset = 0;
};

// Reads lines, the first beginning at the start line's '<', as a stream of words: the start line,
// then `FILENAME:` and the name, `PIECENO:`, `NEEDED:`, `TOTAL:`, `ENCODING:`, `FILECRC:` and
// `PIECECRC:` each with its value. Blanks and line breaks may stand anywhere in the labels and the
// values; the name keeps its inner blanks, a line break in it (with the blanks around) counts as
// one blank, and it ends at `PIECENO:`. The body begins right after the 8 characters of PIECECRC;
// where a longer word follows the label that is not all hex digits, the checksum was never filled in
// (its blanks made one by a reflow): PIECECRC is then the blank field and the body begins at that word.
TokenHeader ReadTokenHeader(std::span<const std::string> lines);

}  // namespace parcelon
