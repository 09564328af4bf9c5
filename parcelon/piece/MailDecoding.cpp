// SPDX-License-Identifier: MIT
// The line splitter, the quoted-printable text decoding, the base64, quoted-printable and identity
// transfer decoders, and the header field reading under MailReader.
#include "parcelon/piece/MailDecoding.h"

#include <algorithm>
#include <array>

#include "parcelon/codec/HexEncoder.h"
#include "parcelon/kernels/Base64Alphabet.h"
#include "parcelon/kernels/LineGeometry.h"
#include "parcelon/piece/MailPartSink.h"
#include "parcelon/piece/TextRules.h"

namespace parcelon {

namespace {

constexpr std::string_view kLf = "\n";

// Collects decoded bytes so that the sink gets them in runs rather than one call a byte.
// It borrows the sink and owns a small fixed buffer.
class DecodedBytes {
public:
    explicit DecodedBytes(MailPartSink& sink) : sink(sink) {}

    void Put(char c) {
        if (used == buffer.size()) Flush();
        buffer[used++] = c;
    }
    void Put(std::string_view bytes) {
        for (char c : bytes) Put(c);
    }
    void Flush() {
        if (used != 0) sink.PartBytes(std::string_view(buffer.data(), used));
        used = 0;
    }

private:
    MailPartSink& sink;
    std::array<char, 1024> buffer{};
    std::size_t used = 0;
};

// Passes a 7bit, 8bit or binary body on as it is, line ends included.
class IdentityDecoder final : public TransferDecoder {
public:
    explicit IdentityDecoder(MailPartSink& sink) : sink(sink) {}
    void Text(std::string_view text) override {
        if (!text.empty()) sink.PartBytes(text);
    }
    void LineEnd(std::string_view ending) override { sink.PartBytes(ending); }
    void Finish() override {}

private:
    MailPartSink& sink;
};

// Decodes base64, skipping line ends, blanks and anything outside the alphabet, and reading
// nothing after the first padding character: what follows it is no longer the part's data.
class Base64BodyDecoder final : public TransferDecoder {
public:
    explicit Base64BodyDecoder(MailPartSink& sink) : out(sink) {}

    void Text(std::string_view text) override {
        for (char c : text) {
            if (padded) return;
            if (c == '=') {
                padded = true;
                PutPartialGroup();
                return;
            }
            const byte value = kernels::BASE64_VALUES[static_cast<byte>(c)];
            if (value != kernels::NO_BASE64_VALUE) TakeSextet(value);
        }
    }
    void LineEnd(std::string_view) override {}
    void Finish() override {
        if (!padded) PutPartialGroup();
        out.Flush();
    }

private:
    void TakeSextet(unsigned value) {
        group = (group << 6) | value;
        if (++count < 4) return;
        out.Put(static_cast<char>(group >> 16));
        out.Put(static_cast<char>(group >> 8));
        out.Put(static_cast<char>(group));
        group = 0;
        count = 0;
    }
    // Two or three characters at the end carry one or two bytes; a lone one carries none whole.
    void PutPartialGroup() {
        if (count == 2) out.Put(static_cast<char>(group >> 4));
        if (count == 3) {
            out.Put(static_cast<char>(group >> 10));
            out.Put(static_cast<char>(group >> 2));
        }
        group = 0;
        count = 0;
    }

    DecodedBytes out;
    unsigned group = 0;
    int count = 0;
    bool padded = false;
};

// Gives a quoted-printable body on decoded, hard line ends as they were in the mail.
class QuotedPrintableDecoder final : public TransferDecoder {
public:
    explicit QuotedPrintableDecoder(MailPartSink& sink) : out(sink) {}

    void Text(std::string_view text) override {
        decoding.Text(text, decoded);
        PutDecoded();
    }
    void LineEnd(std::string_view ending) override {
        const bool hard = decoding.EndLine(decoded);
        PutDecoded();
        if (hard) out.Put(ending);
    }
    void Finish() override {
        decoding.Finish(decoded);
        PutDecoded();
        out.Flush();
    }

private:
    void PutDecoded() {
        out.Put(decoded);
        decoded.clear();
    }

    QuotedPrintableText decoding;
    std::string decoded;
    DecodedBytes out;
};

// The parameter list of a Content-Type value, read one "name=value" at a time.
class ParameterReader {
public:
    explicit ParameterReader(std::string_view text) : rest(text) {}

    // Reads the next parameter into name (lower case) and value; false when none is left.
    bool Next(std::string& name, std::string& value) {
        while (!rest.empty() && (rest.front() == ';' || IsBlank(rest.front()) || rest.front() == '\r' ||
                                 rest.front() == '\n'))
            rest.remove_prefix(1);
        if (rest.empty()) return false;
        const std::size_t nameEnd = rest.find_first_of("=;");
        name = LowerCopy(Trimmed(rest.substr(0, nameEnd)));
        value.clear();
        if (nameEnd == std::string_view::npos || rest[nameEnd] == ';') {
            rest.remove_prefix(nameEnd == std::string_view::npos ? rest.size() : nameEnd);
            return true;
        }
        rest.remove_prefix(nameEnd + 1);
        while (!rest.empty() && IsBlank(rest.front())) rest.remove_prefix(1);
        if (!rest.empty() && rest.front() == '"') ReadQuoted(value);
        else ReadToken(value);
        return true;
    }

private:
    void ReadQuoted(std::string& value) {
        rest.remove_prefix(1);
        while (!rest.empty() && rest.front() != '"') {
            if (rest.front() == '\\' && rest.size() > 1) rest.remove_prefix(1);
            value.push_back(rest.front());
            rest.remove_prefix(1);
        }
        if (!rest.empty()) rest.remove_prefix(1);
    }
    void ReadToken(std::string& value) {
        const std::size_t end = rest.find(';');
        value = Trimmed(rest.substr(0, end));
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    }

    std::string_view rest;
};

// Boundaries are at most 70 characters; a much longer one is taken for hostile input.
constexpr std::size_t kMaxBoundary = 200;

void ApplyContentType(std::string_view value, MailContentInfo& info) {
    const std::size_t typeEnd = value.find(';');
    info.type = LowerCopy(Trimmed(value.substr(0, typeEnd)));
    info.boundary.clear();
    info.charset.clear();
    if (typeEnd == std::string_view::npos) return;
    ParameterReader parameters(value.substr(typeEnd));
    std::string name, parameter;
    constexpr std::size_t LONGEST_CHARSET = 40;  // the registered names are shorter
    while (parameters.Next(name, parameter)) {
        if (name == "boundary" && parameter.size() <= kMaxBoundary) info.boundary = parameter;
        if (name == "charset" && parameter.size() <= LONGEST_CHARSET) info.charset = parameter;
    }
}

TransferEncoding EncodingNamed(std::string_view value) {
    const std::string name = LowerCopy(Trimmed(value));
    if (name == "base64") return TransferEncoding::Base64;
    if (name == "quoted-printable") return TransferEncoding::QuotedPrintable;
    return TransferEncoding::Identity;
}

}  // namespace

void QuotedPrintableText::Text(std::string_view text, std::string& decoded) {
    for (char c : text) Step(c, decoded);
}

bool QuotedPrintableText::EndLine(std::string& decoded) {
    heldBlanks.clear();
    if (state == State::Equals || state == State::EqualsBlanks) {
        state = State::Plain;
        return false;
    }
    PutLoneHexDigit(decoded);
    return true;
}

// A "=" at the very end is a soft break too: the text just has no line end there.
void QuotedPrintableText::Finish(std::string& decoded) {
    heldBlanks.clear();
    PutLoneHexDigit(decoded);
    state = State::Plain;
}

void QuotedPrintableText::Step(char c, std::string& decoded) {
    switch (state) {
    case State::Plain:
        if (IsBlank(c)) return HoldBlank(c, decoded);
        PutHeldBlanks(decoded);
        if (c == '=') {
            state = State::Equals;
            return;
        }
        decoded += c;
        return;
    case State::Equals:
        if (HexDigitValue(c) >= 0) {
            firstHex = c;
            state = State::EqualsHex;
            return;
        }
        if (IsBlank(c)) {
            state = State::EqualsBlanks;
            return HoldBlank(c, decoded);
        }
        decoded += '=';
        state = State::Plain;
        return Step(c, decoded);
    case State::EqualsHex:
        state = State::Plain;
        if (HexDigitValue(c) >= 0) {
            decoded += static_cast<char>(HexDigitValue(firstHex) * 16 + HexDigitValue(c));
            return;
        }
        decoded += '=';
        decoded += firstHex;
        return Step(c, decoded);
    case State::EqualsBlanks:
        if (IsBlank(c)) return HoldBlank(c, decoded);
        decoded += '=';
        state = State::Plain;
        PutHeldBlanks(decoded);
        return Step(c, decoded);
    }
}

void QuotedPrintableText::HoldBlank(char c, std::string& decoded) {
    if (heldBlanks.size() == MAX_HELD_BLANKS) {
        if (state == State::EqualsBlanks) {
            decoded += '=';
            state = State::Plain;
        }
        PutHeldBlanks(decoded);
    }
    heldBlanks.push_back(c);
}

void QuotedPrintableText::PutHeldBlanks(std::string& decoded) {
    decoded += heldBlanks;
    heldBlanks.clear();
}

// A "=" followed by one hex digit and the line end is no escape, so it stays as it is.
void QuotedPrintableText::PutLoneHexDigit(std::string& decoded) {
    if (state != State::EqualsHex) return;
    decoded += '=';
    decoded += firstHex;
    state = State::Plain;
}

MailLineSplitter::MailLineSplitter(MailLineReceiver& receiver) : receiver(receiver) {
    held.reserve(kMaxLine);
}

void MailLineSplitter::Put(std::string_view bytes) {
    while (!bytes.empty()) {
        const std::size_t lf = bytes.find('\n');
        if (lf == std::string_view::npos) return Hold(bytes);
        const std::string_view head = bytes.substr(0, lf);
        bytes.remove_prefix(lf + 1);
        if (held.empty() && !midLine && head.size() <= kMaxLine) {
            HandOnLine(head, true);  // a whole line in the input needs no copy
            continue;
        }
        Hold(head);
        HandOnLine(held, !midLine);
        held.clear();
        midLine = false;
    }
}

void MailLineSplitter::End() {
    if (!held.empty() || midLine) receiver.Line({held, {}, !midLine, true});
    held.clear();
    midLine = false;
}

void MailLineSplitter::Hold(std::string_view bytes) {
    while (!bytes.empty()) {
        if (held.size() == kMaxLine) HandOnFullBuffer();
        const std::size_t take = std::min(kMaxLine - held.size(), bytes.size());
        held.append(bytes.substr(0, take));
        bytes.remove_prefix(take);
    }
}

// A CR at the end stays held: the next byte may be the LF that makes the two a line end.
void MailLineSplitter::HandOnFullBuffer() {
    const std::size_t give = held.back() == '\r' ? held.size() - 1 : held.size();
    receiver.Line({std::string_view(held).substr(0, give), {}, !midLine, false});
    midLine = true;
    held.erase(0, give);
}

void MailLineSplitter::HandOnLine(std::string_view textWithCr, bool startsLine) {
    const bool crLf = !textWithCr.empty() && textWithCr.back() == '\r';
    if (crLf) textWithCr.remove_suffix(1);
    receiver.Line({textWithCr, crLf ? kernels::CRLF : kLf, startsLine, true});
}

std::unique_ptr<TransferDecoder> MakeTransferDecoder(TransferEncoding encoding, MailPartSink& sink) {
    switch (encoding) {
    case TransferEncoding::Base64: return std::make_unique<Base64BodyDecoder>(sink);
    case TransferEncoding::QuotedPrintable: return std::make_unique<QuotedPrintableDecoder>(sink);
    case TransferEncoding::Identity: break;
    }
    return std::make_unique<IdentityDecoder>(sink);
}

std::optional<std::size_t> HeaderFieldNameLength(std::string_view line) {
    // Field names are printable ASCII without blanks; 76 characters is far beyond any real one.
    constexpr std::size_t kMaxName = 76;
    const std::size_t colon = line.find(':');
    if (colon == 0 || colon == std::string_view::npos || colon > kMaxName) return std::nullopt;
    for (char c : line.substr(0, colon))
        if (c <= ' ' || c > '~') return std::nullopt;
    return colon;
}

bool IsFoldedLine(std::string_view line) { return !line.empty() && IsBlank(line.front()); }

void ApplyHeaderField(std::string_view field, MailContentInfo& info) {
    const auto nameLength = HeaderFieldNameLength(field);
    if (!nameLength) return;
    const std::string_view name = field.substr(0, *nameLength);
    const std::string_view value = field.substr(*nameLength + 1);
    if (EqualsIgnoringCase(name, "Content-Type")) ApplyContentType(value, info);
    else if (EqualsIgnoringCase(name, "Content-Transfer-Encoding")) info.encoding = EncodingNamed(value);
}

}  // namespace parcelon
