// SPDX-License-Identifier: MIT
// Finding pieces in handled text and writing them again in the form parcelon writes.
#include "parcelon/piece/PieceFinder.h"

#include <algorithm>
#include <array>
#include <span>

#include "parcelon/kernels/Base64Alphabet.h"
#include "parcelon/piece/HeaderTokens.h"
#include "parcelon/piece/MailDecoding.h"
#include "parcelon/piece/OcrLineRepair.h"
#include "parcelon/piece/PieceHeader.h"
#include "parcelon/piece/PieceFormat.h"
#include "parcelon/piece/TextRules.h"
#include "parcelon/piece/UnicodeText.h"

namespace parcelon {
namespace {

constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

// Drops what mail and editors put around a line: byte-order marks, quote marks and blanks in front
// (Base64 never starts with '>'), blanks behind.
std::string_view Clean(std::string_view line) {
    for (bool changed = true; changed;) {
        changed = false;
        if (line.starts_with(BYTE_ORDER_MARK)) line.remove_prefix(BYTE_ORDER_MARK.size()), changed = true;
        while (!line.empty() && (line.front() == '>' || IsBlank(line.front()))) line.remove_prefix(1), changed = true;
    }
    while (!line.empty() && IsBlank(line.back())) line.remove_suffix(1);
    return line;
}

// The words of line joined by single spaces.
std::string CollapseBlanks(std::string_view line) {
    std::string text;
    bool gap = false;
    for (const char c : line) {
        if (IsBlank(c)) {
            gap = !text.empty();
            continue;
        }
        if (gap) text += ' ';
        gap = false;
        text += c;
    }
    return text;
}

// Start and end lines are short and begin with '<'; the look at the first byte keeps the collapse
// off every other line.
bool IsFrameLine(std::string_view line, std::string_view frame) {
    return !line.empty() && line.front() == '<' && line.size() < 4 * frame.size() && CollapseBlanks(line) == frame;
}

bool IsStartLine(std::string_view line) { return IsFrameLine(line, PIECE_START_LINE); }
bool IsEndLine(std::string_view line) { return IsFrameLine(line, PIECE_END_LINE); }

bool HoldsEscape(std::string_view text) {
    return text.find("=3D") != std::string_view::npos || text.find("=3d") != std::string_view::npos;
}

// A header line with the blanks around its values made single, as parcelon writes it. FILENAME keeps
// its value up to the line end; a FILECRC or PIECECRC field that was never filled in keeps its 8
// spaces.
std::string NormaliseHeaderLine(std::string_view found, bool quotedPrintable) {
    std::string text;
    if (quotedPrintable) {
        QuotedPrintableText decoding;
        decoding.Text(found, text);
        decoding.Finish(text);
    } else {
        text = found;
    }
    const std::string_view fileNameField = TrimmedBlanks(FILENAME_LABEL);
    if (text.starts_with(fileNameField))
        return std::string(FILENAME_LABEL) + std::string(TrimmedBlanks(std::string_view(text).substr(fileNameField.size())));
    std::string line = CollapseBlanks(text);
    // Collapsed, a blank field leaves its label and the one blank after it: the label is given its
    // blank again, and the 8 spaces of the value.
    const std::string blankFileCrc = std::string(FILECRC_LABEL) + std::string(TrimmedBlanks(PIECECRC_LABEL));
    const std::string_view pieceCrcField = PIECECRC_LABEL.substr(0, PIECECRC_LABEL.size() - 1);
    const std::string blankValue = " " + std::string(BLANK_CHECKSUM);
    if (line.starts_with(blankFileCrc)) line.insert(FILECRC_LABEL.size() - 1, blankValue);
    if (line.ends_with(pieceCrcField)) line += blankValue;
    return line;
}

// A start line counts as the start of a piece when header lines follow it; one of the three may be
// damaged, so that such a piece is reported, not passed over.
bool LooksLikeHeader(std::span<const std::string> lines) {
    const auto starts = [](const std::string& line, std::string_view label) { return line.starts_with(TrimmedBlanks(label)); };
    const int fields = int{starts(lines[0], FILENAME_LABEL)} + int{starts(lines[1], PIECENO_LABEL)} +
                       int{starts(lines[2], FILECRC_LABEL)};
    return fields >= 2;
}

// Whether three lines are the header lines as parcelon writes them, up to blanks.
bool ReadsAsHeaderLines(std::span<const std::string> three) {
    if (!LooksLikeHeader(three)) return false;
    std::string lines[HEADER_LINES] = {std::string(PIECE_START_LINE)};
    for (int i = 1; i < HEADER_LINES; ++i) lines[i] = NormaliseHeaderLine(three[static_cast<std::size_t>(i - 1)], false);
    PieceHeader parsed;
    return ParsePieceHeader(lines, parsed).status != HeaderStatus::Damaged;
}

// Receives the lines of a body as found, with escapes undone: their characters in chunks, then the end
// of each line.
class BodyLines {
public:
    virtual ~BodyLines() = default;
    virtual void Characters(std::string_view text) = 0;
    virtual void LineEnd() = 0;
};

// Reads the body lines kept in the store between from and to into lines. A line longer than the
// limit comes in chunks; the quoted-printable decoding runs on across them.
void ReadBody(PieceStore& store, std::uint64_t from, std::uint64_t to, bool quotedPrintable, BodyLines& lines) {
    std::string buffer(1 << 16, '\0');
    std::string pending;
    QuotedPrintableText decoding;
    std::string decoded;
    bool charactersSinceLineEnd = false;
    const auto take = [&](std::string_view text, bool endsLine) {
        bool hardLineEnd = endsLine;
        if (quotedPrintable) {
            decoded.clear();
            decoding.Text(text, decoded);
            if (endsLine) hardLineEnd = decoding.EndLine(decoded);
            lines.Characters(decoded);
        } else {
            lines.Characters(text);
        }
        charactersSinceLineEnd = true;
        if (hardLineEnd) {
            lines.LineEnd();
            charactersSinceLineEnd = false;
        }
    };
    for (std::uint64_t at = from; at < to;) {
        const std::size_t got =
            store.ReadAt(at, buffer.data(), static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), to - at)));
        if (got == 0) break;
        at += got;
        std::string_view chunk(buffer.data(), got);
        for (std::size_t lineFeed; (lineFeed = chunk.find('\n')) != std::string_view::npos;) {
            pending.append(chunk.substr(0, lineFeed));
            take(pending, true);
            pending.clear();
            chunk.remove_prefix(lineFeed + 1);
        }
        pending.append(chunk);
        if (pending.size() > PieceFinder::LINE_LIMIT) {
            take(pending, false);
            pending.clear();
        }
    }
    if (!pending.empty()) take(pending, true);
    if (quotedPrintable) {
        decoded.clear();
        decoding.Finish(decoded);
        if (!decoded.empty()) lines.Characters(decoded);
    }
    if (charactersSinceLineEnd) lines.LineEnd();
}

// Appends text to store with its blanks left out and OCR's forms of a piece's characters as those
// (OcrLineRepair.h); kept is the caller's scratch buffer, so that lines of any length cost no
// allocations.
void AppendWithoutBlanks(PieceStore& store, std::string_view text, std::string& kept) {
    // Most lines hold no blank and no such form: they go to the store as they are, not a character at
    // a time.
    const auto changes = [](char c) { return IsBlank(c) || c == '@' || static_cast<byte>(c) >= 0x80; };
    if (std::none_of(text.begin(), text.end(), changes)) {
        store.Append(text);
        return;
    }
    const std::string_view mapped = OcrDataLine(text, kept);
    if (mapped.data() != kept.data()) kept.assign(mapped);
    std::erase_if(kept, IsBlank);
    store.Append(kept);
}

// The shape of one body line as it comes in chunks: its length without blanks, whether blanks stood
// inside it or characters that Base64 text never holds, and its first characters.
class LineShape {
public:
    void Add(std::string_view text) {
        for (const char c : text) {
            if (IsBlank(c)) {
                innerBlank |= length != 0;  // the finder has taken the blanks off its two ends
                continue;
            }
            // A character outside ASCII (U+FFFD from OCR among them) counts once, by its first byte.
            if ((static_cast<byte>(c) & 0xC0) == 0x80) continue;
            if (c == ERASED_CHARACTER) ++erased;
            if (kernels::BASE64_VALUES[static_cast<byte>(c)] == kernels::NO_BASE64_VALUE) {
                if (c != '=') ++foreign;
            } else {
                ++base64;
            }
            if (startLength < start.size()) start[startLength++] = c;
            ++length;
        }
    }
    std::size_t Length() const { return length; }
    // A page's header or footer, a page number or a date, that a printout put between data lines: a
    // short line with words or signs in it, or a few characters that are no Base64 line. A data line
    // that lost characters holds no blank and no sign, and keeps more than a few; one that OCR read
    // has blanks and a sign or two in it, but nearly the length of a full one.
    bool MayBePageText() const {
        constexpr std::size_t FEW = 8;
        // A line of erased characters alone is a data line whose every character was lost; one of
        // Base64 and erased characters, no blank inside, is one that lost some (a short last line
        // among them, which would otherwise be left out as page text).
        if (erased == length && length != 0) return false;
        if (erased != 0 && foreign == erased && !innerBlank) return false;
        return length < BASE64_LINE_LENGTH && !IsNearlyFull() && (innerBlank || foreign != 0 || (length <= FEW && !IsDataLine()));
    }
    // Within a few characters of a full line, and Base64 but for a few.
    bool IsNearlyFull() const {
        constexpr std::size_t FEW = 8;
        return length + FEW >= BASE64_LINE_LENGTH && length <= BASE64_LINE_LENGTH + FEW && foreign <= FEW;
    }
    bool IsDataLine() const {
        return length <= BASE64_LINE_LENGTH && IsWellFormedDataLine(std::string_view(start.data(), startLength));
    }
    // Signs alone, no Base64 character and no blank among them: what a person types over a data line
    // that was lost ("****"), which as the body's last line stands for that line.
    bool IsSignsOnly() const { return length != 0 && base64 == 0 && !innerBlank; }
    // A line like page text that may be the body's last data line, known at the body's end.
    bool MayBeLastLine() const { return IsDataLine() || IsSignsOnly(); }
    void Clear() { *this = LineShape(); }

private:
    std::size_t length = 0;
    bool innerBlank = false;
    std::size_t foreign = 0;  // bytes outside the alphabet
    std::size_t erased = 0;   // ERASED_CHARACTERs among them
    std::size_t base64 = 0;   // characters of the Base64 alphabet among them
    // One character more than a full line, so that a longer line is told from a full one; a fixed
    // array, as a string's append per character costs a call each in some standard libraries.
    std::array<char, BASE64_LINE_LENGTH + 1> start{};
    std::size_t startLength = 0;
};

bool MayBePageText(std::string_view line) {
    LineShape shape;
    shape.Add(line);
    return shape.MayBePageText();
}

// Counts the lines of a body and those of 72 characters, the last line apart; blanks do not count.
// Counts too the lines that may be page text, and whether the others are full lines but the last.
class BodyLayout : public BodyLines {
public:
    void Characters(std::string_view text) override { shape.Add(text); }
    void LineEnd() override {
        if (lines != 0) {
            ++notLast;
            if (previousLength == BASE64_LINE_LENGTH) ++full;
            if (previousNearlyFull) ++nearlyFull;
            if (notLast == 1) firstLength = previousLength;
            sameLengths &= previousLength == firstLength;
            // Characters that went from one line to the next: a reflow, which OCR never makes.
            movedOn |= notLast >= 2 && beforePrevious > BASE64_LINE_LENGTH && beforePrevious + previousLength == 2 * BASE64_LINE_LENGTH;
            beforePrevious = previousLength;
        }
        ++lines;
        previousLength = shape.Length();
        previousNearlyFull = shape.IsNearlyFull();
        // A line like page text that may be a data line may be the body's last line, known at its end.
        if (undecided) TakePageText();
        if (shape.MayBePageText())
            shape.MayBeLastLine() ? void(undecided = true) : TakePageText();
        else
            TakeDataLine(shape.Length() == BASE64_LINE_LENGTH);
        shape.Clear();
    }
    // Nine in ten lines of full length is the layout parcelon writes, with some lines damaged; a body
    // of one line is that layout when the line is not longer than a full one.
    // So is a body that OCR read: nine in ten lines within a few characters of a full one, some of
    // them full or of lengths that differ, where a body cut into lines of another width has that
    // width in every line but the last; and no line's characters carried on to the next.
    bool KeepsLines() const {
        if (DropsPageText()) return true;
        if (notLast == 0) return previousLength <= BASE64_LINE_LENGTH;
        return full * 10 >= notLast * 9 || (nearlyFull * 10 >= notLast * 9 && (full * 4 >= notLast || !sameLengths) && !movedOn);
    }
    // Page text is passed over where the other lines are full data lines but the last, nine in ten
    // of them at least, as in a body with some lines damaged.
    bool DropsPageText() const {
        const std::uint64_t shortBeforeLast = undecided ? shortData + (lastDataFull ? 0 : 1) : shortData;
        const std::uint64_t data = dataLines + (undecided ? 1 : 0);
        return pageText != 0 && data != 0 && shortBeforeLast * 10 <= data - 1;
    }
    std::uint64_t Lines() const { return lines; }

private:
    void TakePageText() {
        ++pageText;
        undecided = false;
    }
    void TakeDataLine(bool isFull) {
        if (dataLines != 0 && !lastDataFull) ++shortData;  // the one before was not the last
        ++dataLines;
        lastDataFull = isFull;
    }
    std::uint64_t lines = 0, notLast = 0, full = 0, nearlyFull = 0;
    std::size_t previousLength = 0, firstLength = 0;
    bool previousNearlyFull = false;
    bool sameLengths = true;  // every line but the last has the first one's length
    std::size_t beforePrevious = 0;
    bool movedOn = false;     // a line longer than full and the next shorter by as much
    LineShape shape;
    std::uint64_t pageText = 0, dataLines = 0, shortData = 0;
    bool lastDataFull = false;
    bool undecided = false;
};

// Writes the body line for line, blanks left out, each line with CR LF; with dropPageText, the lines
// that may be page text are left out, but for the last line when it may be a data line (see MayBeLastLine). A last line
// that a reflow joined to the full line before it (a blank right after its 72nd character, as
// columns of 77 or more leave a last line of 4) is written as the two lines it was.
class LineWriter : public BodyLines {
public:
    LineWriter(PieceStore& store, bool dropPageText, std::uint64_t lines)
        : store(store), dropPageText(dropPageText), lines(lines) {}
    void Characters(std::string_view text) override {
        const std::size_t last = line + 1 == lines ? JoinedLastLine(text) : std::string_view::npos;
        if (last == std::string_view::npos) return Write(text);
        Write(text.substr(0, last));
        Flush();
        store.Append(CRLF);
        Write(text.substr(last));
    }
    void LineEnd() override {
        ++line;
        const bool pageText = dropPageText && shape.MayBePageText() && !(line == lines && shape.MayBeLastLine());
        if (pageText) held.clear();
        else Flush(), store.Append(CRLF);
        shape.Clear();
    }

private:
    void Write(std::string_view text) {
        shape.Add(text);
        if (!dropPageText || shape.Length() > BASE64_LINE_LENGTH) {
            Flush();
            AppendWithoutBlanks(store, text, kept);
        } else {
            held.append(text);
        }
    }
    // Where in text the last line begins when it was joined to a full line: the first character
    // after blanks that follow the line's 72nd character; npos when it is not in text or was not joined.
    std::size_t JoinedLastLine(std::string_view text) {
        std::size_t length = shape.Length();  // the characters of the line before text, blanks left out
        for (std::size_t i = 0; i < text.size() && length <= BASE64_LINE_LENGTH; ++i) {
            if (IsBlank(text[i])) {
                blankAfterFullLine |= length == BASE64_LINE_LENGTH;
                continue;
            }
            if (length == BASE64_LINE_LENGTH) return blankAfterFullLine ? i : std::string_view::npos;
            ++length;
        }
        return std::string_view::npos;
    }
    void Flush() {
        AppendWithoutBlanks(store, held, kept);
        held.clear();
    }
    PieceStore& store;
    bool dropPageText;
    std::uint64_t lines, line = 0;
    LineShape shape;
    std::string held;  // the line so far, while it may still be page text: no more than a full line
    std::string kept;
    bool blankAfterFullLine = false;  // the last line held a blank right after a full line's characters
};

// Writes the body's characters, blanks left out, as lines of 72.
class StreamWriter : public BodyLines {
public:
    explicit StreamWriter(PieceStore& store) : store(store) {}
    void Characters(std::string_view text) override {
        for (const char c : text) {
            if (IsBlank(c)) continue;
            line += c;
            if (line.size() == BASE64_LINE_LENGTH) WriteLine();
        }
    }
    void LineEnd() override {}
    void Finish() {
        if (!line.empty()) WriteLine();
    }

private:
    void WriteLine() {
        store.Append(line);
        store.Append(CRLF);
        line.clear();
    }
    PieceStore& store;
    std::string line;
};

// The first CR, LF or form feed at or after `from`, or npos, in one pass over the bytes:
// string_view's find_first_of searches its set for every byte, a library call per byte of text. A
// form feed, which a printout puts before each page, is a line break like the others.
std::size_t FindLineBreak(std::string_view bytes, std::size_t from) {
    const auto found = std::find_if(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end(),
                                    [](char c) { return c == '\r' || c == '\n' || c == '\f'; });
    return found == bytes.end() ? std::string_view::npos : static_cast<std::size_t>(found - bytes.begin());
}

// How many bytes at the end of text begin a UTF-8 character that they do not finish.
std::size_t UnfinishedUtf8(std::string_view text) {
    constexpr std::size_t LONGEST = 4;
    for (std::size_t back = 1; back <= std::min(LONGEST - 1, text.size()); ++back) {
        const byte b = static_cast<byte>(text[text.size() - back]);
        if ((b & 0xC0) == 0x80) continue;  // a continuation byte
        const std::size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        return length > back ? back : 0;
    }
    return 0;
}

}  // namespace

void PieceFinder::Put(std::string_view bytes) {
    decoded.clear();
    utf16.Put(bytes, decoded);
    unescaped.clear();
    json.Put(decoded, unescaped);
    PutText(unescaped);
}

void PieceFinder::PutText(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size() && !leftOut;) {
        const std::size_t stop = FindLineBreak(bytes, i);
        std::string_view run = bytes.substr(i, stop == std::string_view::npos ? std::string_view::npos : stop - i);
        // A line held to the limit is cut when more of it comes, and read on from the cut.
        while (run.size() > LINE_LIMIT - line.size()) {
            const std::size_t room = LINE_LIMIT - line.size();
            line.append(run.substr(0, room));
            run.remove_prefix(room);
            CutLine();
            if (leftOut) return;
        }
        line.append(run);
        if (stop == std::string_view::npos) break;
        EndLine();
        if (bytes[stop] == '\f' && state == State::Header) pageBreakInHeader = true;
        i = stop + 1;
    }
}

// Where a full line is cut. Right before the last start line that begins after the line's start,
// so that the start line and the header after it come whole at the start of the next part. Else in
// the line's last quarter, so that each cut reads on at least three quarters of the limit: before a
// '<' that no '>' follows (a tag or an end line kept whole); else after the last '>' or blank (the
// end of a tag or of a word); else at the limit, but before a character reference or a UTF-8
// character that the limit would cut.
std::size_t PieceFinder::LineCut() const {
    std::size_t lastStart = 0;
    for (std::size_t from = 0, at; (at = FindStartLineBegin(std::string_view(line).substr(from))) != std::string_view::npos;
         from += at + 1)
        lastStart = from + at;
    if (lastStart != 0) return lastStart;
    const std::size_t from = line.size() - line.size() / 4;
    const std::size_t open = line.rfind('<'), close = line.rfind('>');
    if (open != std::string::npos && open >= from && (close == std::string::npos || close < open)) return open;
    for (std::size_t at = line.size(); at > from; --at)
        if (line[at - 1] == '>' || IsBlank(line[at - 1])) return at;
    constexpr std::size_t LONGEST_REFERENCE = 10;  // "&#x10FFFF;"
    const std::size_t ampersand = line.rfind('&');
    if (ampersand != std::string::npos && line.size() - ampersand <= LONGEST_REFERENCE &&
        line.find(';', ampersand) == std::string::npos)
        return ampersand;
    return line.size() - UnfinishedUtf8(line);
}

// A cut inside a body is no line break: the parts of the line make one line again in the store.
// Anywhere else it is one, which the reading of a header by its words passes over; but no header line
// is that long, so a header that a cut leaves open ends at the cut (see TakeLine).
void PieceFinder::CutLine() {
    const std::size_t cut = LineCut();
    // The rest is held here, not in a member: the line's HTML, read as text, may be cut again.
    std::string rest = line.substr(cut);
    line.resize(cut);
    EndLine(true);
    line.assign(rest);
}

void PieceFinder::EndLine(bool goesOn) {
    // A line of HTML is read as the text it stands for, which may be many lines. A piece holds
    // neither a '&' nor a '<' before a letter, so its own lines are never changed here.
    // Escapes of escapes are undone here too, each round shorter, until a round changes nothing.
    if (HoldsHtml(line)) {
        std::string text = line;
        for (;;) {
            std::string plain = HoldsHtml(text) ? HtmlAsText(text) : text;
            if (plain == text) break;  // what is left is no escape it knows
            text = std::move(plain);
        }
        if (text != line) {
            // The text holds no escape that changes in another round, so its lines come back
            // through here only once.
            line.clear();
            PutText(text);
            if (!leftOut) EndLine(goesOn);
            return;
        }
    }
    // Only a line outside ASCII can hold a look-alike of a piece's characters.
    if (HoldsNonAscii(line)) TakeLine(Clean(LookAlikesAsAscii(line, asAscii)), goesOn);
    else TakeLine(Clean(line), goesOn);
    line.clear();
}

void PieceFinder::EndText() {
    if (leftOut) return;
    decoded.clear();
    utf16.End(decoded);
    unescaped.clear();
    json.Put(decoded, unescaped);
    json.End(unescaped);
    PutText(unescaped);
    EndLine();
    if (state == State::Header) TryTokenHeader(true);
    if (state == State::Body) FinishPiece(false);
    state = State::Searching;
    if (!gatherPrintForms) ReadPrintForms();
}

// A form feed between the pages, as a text printed to pages holds: the lines around it that are no
// piece's are passed over as a page's footer and header are.
void PieceFinder::BreakPage() { Put("\n\f"); }

// The pieces of the print forms in the text are read as the pieces they were printed from.
void PieceFinder::ReadPrintForms() {
    if (!printForms.Any()) return;
    const std::vector<std::string> pieces = printForms.Pieces();
    const std::vector<PrintPageRead> pages = printForms.PagesRead();
    printPages.insert(printPages.end(), pages.begin(), pages.end());
    printForms = PrintFormReader();
    for (const std::string& piece : pieces) {
        PutText(piece);
        EndLine();
        if (state == State::Body) FinishPiece(false);
        state = State::Searching;
    }
}

// The piece's own prefix taken off a line that begins with it; a line of the prefix alone (its
// blanks behind taken off) is a blank line.
std::string_view PieceFinder::WithoutPrefix(std::string_view text) const {
    if (prefix.empty()) return text;
    if (text.starts_with(prefix)) return Clean(text.substr(prefix.size()));
    if (text == TrimmedBlanks(prefix)) return {};
    return text;
}

void PieceFinder::TakeLine(std::string_view text, bool goesOn) {
    if (state != State::Searching) text = WithoutPrefix(text);
    if (text.empty()) return;  // blank lines are noise everywhere
    switch (state) {
        case State::Searching: TakeSearchedLine(text); break;
        case State::Header: TakeHeaderLine(text); break;
        case State::Body: TakeBodyLine(text, goesOn); break;
    }
    // A header line as long as the line limit is none: the header is read as far as it went.
    if (goesOn && state == State::Header) TryTokenHeader(true);
}

// A start line as parcelon writes it opens a header of lines; one that text handling joined to
// other words or cut in two opens a header read by its words.
void PieceFinder::TakeSearchedLine(std::string_view text) {
    if (IsStartLine(text)) return BeginPiece(text, true);
    const std::size_t at = FindStartLineBegin(text);
    if (at == std::string_view::npos) {
        if (IsOcrFrameLine(text, PIECE_START_LINE)) return BeginPiece(PIECE_START_LINE, true);
        textOutside = true;
        printForms.TakeLine(text);
        return;
    }
    // What stands before the '<' may be a prefix that comment markers or quoting put before every
    // line of the piece: it is taken off every line of the piece that begins with it.
    if (at != 0) textOutside = true;
    BeginPiece(text.substr(at), false);
    prefix = text.substr(0, at);
    TryTokenHeader(false);
}

void PieceFinder::BeginPiece(std::string_view startLine, bool asWritten) {
    state = State::Header;
    pieceFirstText = pieceLastText = text;
    startText = startLine;
    startAsWritten = asWritten;
    prefix.clear();
    header.clear();
    pageBreakInHeader = false;
    holdsEscape = false;
    pendingEnd.clear();
}

// Whether the three lines after a start line are the header lines as parcelon writes them, up to
// blanks: then the strict reading of lines stands.
bool PieceFinder::HeaderReadsAsLines() {
    if (ReadsAsHeaderLines(std::span(header).first(3))) return true;
    // Lines that OCR read: their labels and values with its confusions undone.
    std::string lines[HEADER_LINES] = {std::string(PIECE_START_LINE)};
    for (int i = 1; i < HEADER_LINES; ++i) lines[i] = NormaliseHeaderLine(header[static_cast<std::size_t>(i - 1)], false);
    PieceHeader parsed;
    if (!RepairOcrHeaderLines(std::span<std::string, 3>(lines + 1, 3)) || ParsePieceHeader(lines, parsed).status == HeaderStatus::Damaged)
        return false;
    std::copy(lines + 1, lines + HEADER_LINES, header.begin());
    return true;
}

// The three header lines as parcelon writes them, each beginning with its label, with the lines of a
// page's footer and header among them, where a page break fell inside the header. Sets at to where
// each of the three is held.
TokenHeader::Outcome PieceFinder::HeaderAmongPageText(std::array<std::size_t, 3>& at) const {
    using Outcome = TokenHeader::Outcome;
    const std::string_view labels[] = {TrimmedBlanks(FILENAME_LABEL), TrimmedBlanks(PIECENO_LABEL),
                                       TrimmedBlanks(FILECRC_LABEL)};
    std::size_t found = 0;
    for (std::size_t i = 0; i < header.size() && found < at.size(); ++i) {
        const std::string& held = header[i];
        if (held.starts_with(labels[found])) {
            at[found++] = i;
            continue;
        }
        const bool labelled = std::ranges::any_of(labels, [&](std::string_view label) { return held.starts_with(label); });
        if (labelled || !MayBePageText(held)) return Outcome::NotAHeader;
    }
    if (found < at.size()) return Outcome::NeedMore;
    const std::string lines[] = {header[at[0]], header[at[1]], header[at[2]]};
    return ReadsAsHeaderLines(lines) ? Outcome::Header : Outcome::NotAHeader;
}

void PieceFinder::TakeHeaderLine(std::string_view text) {
    if (IsStartLine(text)) {
        // A start line ends the header before it, whatever it gave.
        if (header.empty()) return BeginPiece(text, true);
        TryTokenHeader(true);
        if (state == State::Body) FinishPiece(false);
        return TakeLine(text);
    }
    header.emplace_back(text);
    const bool endLine = FindEndLine(text).at != std::string_view::npos;
    if (startAsWritten && header.size() < 3 && !endLine) return;
    if (startAsWritten && header.size() == 3 && HeaderReadsAsLines()) return BeginBody(3);
    TryTokenHeader(endLine || header.size() >= MOST_HEADER_LINES);
}

void PieceFinder::TryTokenHeader(bool last) {
    // A page break inside a header as written leaves a page's footer and header between its lines;
    // read by its words, their text would join the name.
    if (startAsWritten && pageBreakInHeader) {
        std::array<std::size_t, 3> at{};
        const TokenHeader::Outcome among = HeaderAmongPageText(at);
        if (among == TokenHeader::Outcome::NeedMore && !last) return;
        if (among == TokenHeader::Outcome::Header) {
            std::vector<std::string> lines = {header[at[0]], header[at[1]], header[at[2]]};
            lines.insert(lines.end(), header.begin() + static_cast<std::ptrdiff_t>(at[2]) + 1, header.end());
            header = std::move(lines);
            return BeginBody(3);
        }
    }
    std::vector<std::string> lines;
    lines.reserve(header.size() + 1);
    lines.push_back(startText);
    lines.insert(lines.end(), header.begin(), header.end());
    TokenHeader read = ReadTokenHeader(lines);
    if (read.outcome == TokenHeader::Outcome::NeedMore && !last) return;
    if (read.outcome == TokenHeader::Outcome::Header) {
        // The rest of the line that ends the header, and the lines after it, are the body's.
        std::vector<std::string> rest;
        const std::string_view tail = std::string_view(lines[read.bodyLine]).substr(read.bodyOffset);
        if (!IsBlankOnly(tail)) rest.emplace_back(TrimmedBlanks(tail));
        rest.insert(rest.end(), lines.begin() + static_cast<std::ptrdiff_t>(read.bodyLine) + 1, lines.end());
        header.assign(read.lines.begin(), read.lines.end());
        header.insert(header.end(), rest.begin(), rest.end());
        return BeginBody(read.lines.size());
    }
    // A start line as written that heads three lines like header lines is a piece whose header is
    // damaged: it is written for the checks to reject.
    if (startAsWritten && header.size() >= 3 && LooksLikeHeader(header)) return BeginBody(3);
    // Not a piece: its lines are searched again, for a start line among them.
    std::vector<std::string> held = std::move(header);
    header.clear();
    state = State::Searching;
    textOutside = true;
    for (const std::string& line : held) TakeLine(line);
}

// The first `lines` held lines are the header; the lines held after them begin the body.
void PieceFinder::BeginBody(std::size_t lines) {
    std::vector<std::string> body(header.begin() + static_cast<std::ptrdiff_t>(lines), header.end());
    header.resize(lines);
    for (const std::string& h : header) holdsEscape |= HoldsEscape(h);
    state = State::Body;
    bodyStart = store.Size();
    for (const std::string& line : body) TakeLine(line);
}

void PieceFinder::TakeBodyLine(std::string_view text, bool goesOn) {
    if (!pendingEnd.empty()) {
        // The line before ended in the beginning of an end line: this one may hold the rest of it.
        std::string joined = pendingEnd + " " + std::string(text);
        pendingEnd.clear();
        const EndLineInText end = FindEndLine(joined);
        if (end.whole) return EndPieceInLine(joined, end);
        // Still the beginning of an end line, which text handling broke into more lines.
        if (end.at != std::string_view::npos && end.at < joined.size() - text.size()) {
            pendingEnd = std::move(joined);
            return;
        }
        StoreBodyLine(std::string_view(joined).substr(0, joined.size() - text.size() - 1));
    }
    if (IsEndLine(text) || IsOcrFrameLine(text, PIECE_END_LINE)) return FinishPiece(true);
    if (IsStartLine(text) || IsOcrFrameLine(text, PIECE_START_LINE)) {
        FinishPiece(false);
        return BeginPiece(PIECE_START_LINE, true);
    }
    // Base64 holds no '<': only a line that holds one may hold an end line glued to the data.
    if (text.find('<') != std::string_view::npos) {
        const EndLineInText end = FindEndLine(text);
        if (end.whole) return EndPieceInLine(text, end);
        if (end.at != std::string_view::npos) {
            pendingEnd = text;
            return;
        }
    }
    StoreBodyLine(text, goesOn);
}

void PieceFinder::StoreBodyLine(std::string_view text, bool goesOn) {
    pieceLastText = this->text;
    holdsEscape |= HoldsEscape(text);
    store.Append(text);
    if (!goesOn) store.Append("\n");
}

// An end line inside a line: the data before it is the body's last line, the text after it is read on.
void PieceFinder::EndPieceInLine(std::string_view text, const EndLineInText& end) {
    const std::string_view data = TrimmedBlanks(text.substr(0, end.at));
    const std::string after(TrimmedBlanks(text.substr(end.end)));
    if (!data.empty()) StoreBodyLine(data);
    FinishPiece(true);
    if (!after.empty()) TakeLine(after);
}

void PieceFinder::FinishPiece(bool endLineSeen) {
    if (!pendingEnd.empty()) {
        const std::string cut = std::move(pendingEnd);
        pendingEnd.clear();
        StoreBodyLine(cut);
    }
    const bool quotedPrintable = holdsEscape;
    const std::uint64_t bodyEnd = store.Size();  // the body as found, from bodyStart
    const std::uint64_t offset = store.Size();
    store.Append(PIECE_START_LINE);
    store.Append(CRLF);
    for (const std::string& h : header) {
        store.Append(NormaliseHeaderLine(h, quotedPrintable));
        store.Append(CRLF);
    }
    WriteBody(bodyEnd, quotedPrintable);
    if (endLineSeen) {
        store.Append(PIECE_END_LINE);
        store.Append(CRLF);
        pieceLastText = text;
    }
    state = State::Searching;
    switch (found.Add({offset, store.Size() - offset, 0, pieceFirstText, pieceLastText})) {
        case KeptPieces::Outcome::Kept: break;
        case KeptPieces::Outcome::Copy: textOutside = true; break;
        case KeptPieces::Outcome::Full: textOutside = leftOut = true; break;
    }
}

void PieceFinder::WriteBody(std::uint64_t bodyEnd, bool quotedPrintable) {
    BodyLayout layout;
    ReadBody(store, bodyStart, bodyEnd, quotedPrintable, layout);
    if (layout.KeepsLines()) {
        LineWriter writer(store, layout.DropsPageText(), layout.Lines());
        ReadBody(store, bodyStart, bodyEnd, quotedPrintable, writer);
        return;
    }
    StreamWriter writer(store);
    ReadBody(store, bodyStart, bodyEnd, quotedPrintable, writer);
    writer.Finish();
}

}  // namespace parcelon
