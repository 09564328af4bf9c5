// SPDX-License-Identifier: MIT
// The token reading of a piece's start line, header and end line.
#include "parcelon/piece/HeaderTokens.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "parcelon/codec/HexEncoder.h"
#include "parcelon/piece/PieceFormat.h"
#include "parcelon/piece/TextRules.h"

namespace parcelon {
namespace {

// How far the characters of text from `from`, blanks left out, follow those of pattern, blanks left out.
struct PatternMatch {
    bool mismatch = false;       // a character differs
    bool whole = false;          // the whole pattern was met
    std::size_t end = 0;         // in text, after the last character matched
};

PatternMatch MatchIgnoringBlanks(std::string_view text, std::size_t from, std::string_view pattern) {
    PatternMatch match;
    match.end = from;
    std::size_t t = from;
    for (const char p : pattern) {
        if (IsBlank(p)) continue;
        while (t < text.size() && IsBlank(text[t])) ++t;
        if (t == text.size()) return match;
        if (text[t] != p) {
            match.mismatch = true;
            return match;
        }
        match.end = ++t;
    }
    match.whole = true;
    return match;
}

// The header's text without blanks and line breaks, with where each character came from.
class CompactText {
public:
    explicit CompactText(std::span<const std::string> lines) : lines(lines) {
        for (std::size_t l = 0; l < lines.size(); ++l)
            for (std::size_t i = 0; i < lines[l].size(); ++i)
                if (!IsBlank(lines[l][i])) {
                    text += lines[l][i];
                    origin.push_back({l, i});
                }
    }
    struct Origin {
        std::size_t line, offset;
    };
    const std::string& Text() const { return text; }
    Origin At(std::size_t i) const { return origin[i]; }

    // The raw text from compact character `from` up to compact character `to`, each line break with
    // the blanks around it as one blank, the blanks at its two ends left out.
    std::string RawBetween(std::size_t from, std::size_t to) const {
        if (from >= to) return {};
        const Origin a = origin[from], b = origin[to - 1];
        std::string raw;
        for (std::size_t l = a.line; l <= b.line; ++l) {
            const std::size_t start = l == a.line ? a.offset : 0;
            const std::size_t stop = l == b.line ? b.offset + 1 : lines[l].size();
            const std::string_view part = TrimmedBlanks(std::string_view(lines[l]).substr(start, stop - start));
            if (part.empty()) continue;
            if (!raw.empty()) raw += ' ';
            raw += part;
        }
        return raw;
    }

private:
    std::span<const std::string> lines;
    std::string text;
    std::vector<Origin> origin;
};

// A value between two labels is short, and a name without its blanks no longer than its bound.
constexpr std::size_t LONGEST_VALUE = 16;
constexpr std::size_t LONGEST_NAME = FILENAME_LENGTH + LONGEST_VALUE;

// Finds the compact label after a value that starts at `from` and takes at most `longest` characters.
// Sets `at` to where the label begins; outcome NeedMore when the text may still hold it.
TokenHeader::Outcome FindLabel(const std::string& compact, std::size_t from, std::string_view label, std::size_t longest,
                               std::size_t& at) {
    const std::string_view search = std::string_view(compact).substr(from, longest + label.size());
    const std::size_t found = search.find(label);
    if (found != std::string_view::npos) {
        at = from + found;
        return TokenHeader::Outcome::Header;
    }
    return compact.size() - from < longest + label.size() ? TokenHeader::Outcome::NeedMore : TokenHeader::Outcome::NotAHeader;
}

TokenHeader Ended(TokenHeader::Outcome outcome) {
    TokenHeader result;
    result.outcome = outcome;
    return result;
}

// The word of line that begins at `from`: up to the next blank or the line's end.
std::string_view WordAt(std::string_view line, std::size_t from) {
    const std::size_t end = std::find_if(line.begin() + static_cast<std::ptrdiff_t>(from), line.end(), IsBlank) - line.begin();
    return line.substr(from, end - from);
}

std::string Compact(std::string_view label) {
    std::string compact;
    for (const char c : label)
        if (!IsBlank(c)) compact += c;
    return compact;
}

}  // namespace

std::size_t FindStartLineBegin(std::string_view text) {
    for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1))
        if (!MatchIgnoringBlanks(text, at, PIECE_START_LINE).mismatch) return at;
    return std::string_view::npos;
}

EndLineInText FindEndLine(std::string_view text) {
    for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
        const PatternMatch match = MatchIgnoringBlanks(text, at, PIECE_END_LINE);
        if (match.mismatch) continue;
        // An end line that lacks only its '>' at the end of the text is whole: a line break before
        // the '>' makes it a quote mark, which is taken off the next line.
        const bool lacksClosing = !match.whole &&
                                  MatchIgnoringBlanks(text, at, PIECE_END_LINE.substr(0, PIECE_END_LINE.size() - 1)).whole;
        return {at, lacksClosing ? text.size() : match.end, match.whole || lacksClosing};
    }
    return {};
}

TokenHeader ReadTokenHeader(std::span<const std::string> lines) {
    using Outcome = TokenHeader::Outcome;
    TokenHeader result;
    const CompactText compact(lines);
    const std::string& text = compact.Text();
    const std::string start = Compact(PIECE_START_LINE);
    const std::string fileName = Compact(FILENAME_LABEL);
    // The start line and the FILENAME label come first, word for word. A quote mark is taken from
    // the front of a line, so the start line's '>' may be lost where a line break fell before it.
    const auto opens = [&](const std::string& opening) {
        const std::size_t known = std::min(opening.size(), text.size());
        if (text.compare(0, known, opening, 0, known) != 0) return Outcome::NotAHeader;
        return text.size() < opening.size() ? Outcome::NeedMore : Outcome::Header;
    };
    std::string opening = start + fileName;
    Outcome opened = opens(opening);
    if (opened == Outcome::NotAHeader) {
        opening = start.substr(0, start.size() - 1) + fileName;
        opened = opens(opening);
    }
    if (opened != Outcome::Header) return Ended(opened);

    // Each label follows the value of the one before; a name is raw text, the other values compact.
    const std::string labels[] = {Compact(PIECENO_LABEL), Compact(NEEDED_LABEL), Compact(TOTAL_LABEL),
                                  Compact(ENCODING_FIELD.substr(0, ENCODING_FIELD.find(':') + 1)),
                                  Compact(FILECRC_LABEL), Compact(PIECECRC_LABEL)};
    std::string values[std::size(labels)];
    std::size_t valueStart = opening.size();
    for (std::size_t i = 0; i < std::size(labels); ++i) {
        std::size_t at = 0;
        const Outcome found = FindLabel(text, valueStart, labels[i], i == 0 ? LONGEST_NAME : LONGEST_VALUE, at);
        if (found != Outcome::Header) return Ended(found);
        values[i] = i == 0 ? compact.RawBetween(valueStart, at) : text.substr(valueStart, at - valueStart);
        valueStart = at + labels[i].size();
    }
    if (text.size() < valueStart + CHECKSUM_TEXT_LENGTH) return result;
    std::string pieceCrc = text.substr(valueStart, CHECKSUM_TEXT_LENGTH);
    const CompactText::Origin last = compact.At(valueStart + CHECKSUM_TEXT_LENGTH - 1);
    CompactText::Origin body{last.line, last.offset + 1};
    // The checksum ends where its word ends: a ninth character right behind it is damage, not data.
    // But a checksum never filled in is blanks, which a reflow makes one or a line break: then the
    // word after the label is the body's first line, and no checksum.
    const std::string& lastLine = lines[last.line];
    if (last.offset + 1 < lastLine.size() && !IsBlank(lastLine[last.offset + 1])) {
        const CompactText::Origin first = compact.At(valueStart);
        const std::string_view word = WordAt(lines[first.line], first.offset);
        if (std::ranges::all_of(word, [](char c) { return HexDigitValue(c) >= 0; })) return Ended(Outcome::NotAHeader);
        pieceCrc = BLANK_CHECKSUM;
        body = first;
    }

    const std::string& name = values[0];
    const std::string fileCrc = values[5].empty() ? std::string(BLANK_CHECKSUM) : values[5];
    result.outcome = Outcome::Header;
    result.lines = {std::string(FILENAME_LABEL) + name,
                    std::string(PIECENO_LABEL) + values[1] + std::string(NEEDED_LABEL) + values[2] + std::string(TOTAL_LABEL) +
                        values[3] + std::string(ENCODING_FIELD.substr(0, ENCODING_FIELD.find(':') + 2)) + values[4],
                    std::string(FILECRC_LABEL) + fileCrc + std::string(PIECECRC_LABEL) + pieceCrc};
    result.bodyLine = body.line;
    result.bodyOffset = body.offset;
    return result;
}

}  // namespace parcelon
