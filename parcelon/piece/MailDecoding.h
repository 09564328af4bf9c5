// SPDX-License-Identifier: MIT
// The layers under MailReader: a line splitter with a bounded buffer, the quoted-printable decoding
// that PieceFinder uses too, the transfer decoders of a part body, and the reading of the header
// fields that say how a part is built.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace parcelon {

class MailPartSink;

// A piece of a mail line as the splitter hands it on. A line longer than the splitter's limit comes
// as several chunks: only the first has startsLine, only the last has endsLine and carries the
// line end (CR LF, LF, or empty for a last line that has none).
struct MailLineChunk {
    std::string_view text;
    std::string_view ending;
    bool startsLine;
    bool endsLine;

    bool WholeLine() const { return startsLine && endsLine; }
};

// Takes the lines a MailLineSplitter cuts.
class MailLineReceiver {
public:
    virtual ~MailLineReceiver() = default;
    virtual void Line(const MailLineChunk& chunk) = 0;
};

// Cuts bytes pushed in chunks of any size into lines ending in LF or CRLF. It owns a buffer of at
// most kMaxLine bytes, so longer lines are handed on in chunks; the receiver is borrowed. However
// the input is cut, the receiver sees the same chunks.
class MailLineSplitter {
public:
    static constexpr std::size_t kMaxLine = 8192;

    explicit MailLineSplitter(MailLineReceiver& receiver);
    void Put(std::string_view bytes);
    // Hands on a last line that has no line end.
    void End();

private:
    void Hold(std::string_view bytes);
    void HandOnFullBuffer();
    void HandOnLine(std::string_view textWithCr, bool startsLine);

    MailLineReceiver& receiver;
    std::string held;
    bool midLine = false;  // chunks of the current line were handed on already
};

// Undoes quoted-printable in text given a piece of a line at a time: "=XX" in either case becomes its
// byte, "=" at a line end joins the lines, blanks at a line end are dropped, and an "=" that starts
// neither is kept as it is. The decoded bytes are appended to the caller's string as soon as they
// are known; blanks and an "=" wait until the text after them shows what they are. Owns that state
// and nothing else.
class QuotedPrintableText {
public:
    // Some of a line, without its line end.
    void Text(std::string_view text, std::string& decoded);
    // The line given so far ends. True when the line end is a hard one, to be given on after what
    // decoded holds; false when it was a soft break that joins the lines.
    bool EndLine(std::string& decoded);
    // The text ends without a line end.
    void Finish(std::string& decoded);

private:
    enum class State { Plain, Equals, EqualsHex, EqualsBlanks };
    // Blanks are held until the line shows whether they trail it; a run longer than this is
    // given on as text, so that a line of blanks cannot make the decoder grow.
    static constexpr std::size_t MAX_HELD_BLANKS = 256;

    void Step(char c, std::string& decoded);
    void HoldBlank(char c, std::string& decoded);
    void PutHeldBlanks(std::string& decoded);
    void PutLoneHexDigit(std::string& decoded);

    State state = State::Plain;
    char firstHex = 0;
    std::string heldBlanks;
};

enum class TransferEncoding { Identity, Base64, QuotedPrintable };

// Turns the body lines of one leaf part into the part's decoded bytes, which it gives to a
// borrowed sink. The caller gives each line's end only once the next line shows the part goes on,
// since the line end before a boundary belongs to the boundary.
class TransferDecoder {
public:
    virtual ~TransferDecoder() = default;
    virtual void Text(std::string_view text) = 0;       // some of a line, without its line end
    virtual void LineEnd(std::string_view ending) = 0;  // the end of the line given so far
    virtual void Finish() = 0;                          // the part ends; all bytes reach the sink
};

std::unique_ptr<TransferDecoder> MakeTransferDecoder(TransferEncoding encoding, MailPartSink& sink);

// What the header of a mail or part says about its content.
struct MailContentInfo {
    std::string type;      // "type/subtype" in lower case; empty if no Content-Type was given
    std::string boundary;  // of a multipart; empty if absent or unreasonably long
    TransferEncoding encoding = TransferEncoding::Identity;
    std::string charset;   // the charset parameter of a text part, as given; empty if absent
};

// The length of the field name if `line` starts a header field ("Name: value"), else nothing.
std::optional<std::size_t> HeaderFieldNameLength(std::string_view line);
// Whether `line` continues the header field above it (a folded field).
bool IsFoldedLine(std::string_view line);
// Takes what `info` needs from one unfolded header field; other fields are ignored.
void ApplyHeaderField(std::string_view field, MailContentInfo& info);

}  // namespace parcelon
