// SPDX-License-Identifier: MIT
// LooksLikeMail and MailReader: the entity structure of mails and mbox files on top of the line
// splitter and transfer decoders of MailDecoding.
#include "parcelon/piece/MailParts.h"

#include "parcelon/piece/MailCharset.h"

#include <array>
#include <string>
#include <vector>

#include "parcelon/piece/MailDecoding.h"
#include "parcelon/piece/TextRules.h"

namespace parcelon {

namespace {

constexpr std::string_view kMboxSeparator = "From ";

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool IsMailFieldName(std::string_view name) {
    static constexpr std::array<std::string_view, 9> kNames = {
        "From", "To", "Subject", "Date", "Message-ID", "MIME-Version", "Content-Type", "Received", "Return-Path"};
    for (std::string_view known : kNames)
        if (EqualsIgnoringCase(name, known)) return true;
    return false;
}

// Takes the next line off `text`, without its line end; false if `text` ends before a line end.
bool TakeLine(std::string_view& text, std::string_view& line) {
    const std::size_t lf = text.find('\n');
    if (lf == std::string_view::npos) {
        line = text;
        text = {};
        return false;
    }
    line = text.substr(0, lf);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    text.remove_prefix(lf + 1);
    return true;
}

// "From sender date": a separator names a sender and then a time. A document line such as
// "From the start" is not asked to be one; the header that must follow is what tells them apart.
bool IsSeparatorShaped(std::string_view line) {
    if (!StartsWith(line, kMboxSeparator)) return false;
    const std::string_view rest = line.substr(kMboxSeparator.size());
    const std::size_t senderEnd = rest.find(' ');
    return senderEnd != 0 && senderEnd != std::string_view::npos && !IsBlankOnly(rest.substr(senderEnd));
}

bool HeaderLooksLikeMail(std::string_view text, bool mayRunToTheEnd) {
    bool anyField = false, mailField = false;
    std::string_view line;
    while (!text.empty()) {
        if (!TakeLine(text, line)) break;
        if (line.empty()) return mailField;
        if (IsFoldedLine(line)) {
            if (!anyField) return false;
            continue;
        }
        const auto nameLength = HeaderFieldNameLength(line);
        if (!nameLength) return false;
        anyField = true;
        mailField = mailField || IsMailFieldName(line.substr(0, *nameLength));
    }
    return mailField && mayRunToTheEnd;
}

// The parts of a mail nest at most this deep; a deeper multipart or enclosed mail is a leaf.
constexpr std::size_t kMaxDepth = 16;
// A field is kept only for its content type, boundary and encoding; more than this is not needed.
constexpr std::size_t kMaxFieldLength = 4096;

}  // namespace

bool LooksLikeMail(std::string_view start) {
    constexpr std::size_t kLongHeaderLookAhead = 2048;
    std::string_view header = start, line;
    if (StartsWith(start, kMboxSeparator)) {
        if (!TakeLine(header, line) || !IsSeparatorShaped(line)) return false;
        return HeaderLooksLikeMail(header, true);
    }
    return HeaderLooksLikeMail(header, start.size() >= kLongHeaderLookAhead);
}

// The reader's state: the stack of open entities (the mail, its multiparts and their parts) and
// the decoder of the leaf part on top. It owns both and borrows the sink.
class MailReader::Impl final : private MailLineReceiver {
public:
    explicit Impl(MailPartSink& sink) : sink(sink), lines(*this) {}

    void Put(std::string_view bytes) { lines.Put(bytes); }
    void End() {
        lines.End();
        CloseAll(true);
        route = Route::Ignore;
        sawLine = false;
        mbox = false;
        previousLineBlank = false;
    }

private:
    enum class Stage { Header, Leaf, Preamble, Parts, Epilogue, Enclosed };
    // Where the later chunks of a long line go: they belong where its first chunk went.
    enum class Route { Ignore, Field, Body };

    struct Entity {
        Stage stage = Stage::Header;
        MailContentInfo info;
        std::string field;             // the header field being read, unfolded and capped
        std::string_view defaultType;  // what a missing Content-Type means here
    };

    void Line(const MailLineChunk& chunk) override {
        if (chunk.startsLine) StartLine(chunk);
        else ContinueLine(chunk);
        previousLineBlank = chunk.WholeLine() && chunk.text.empty();
    }

    void StartLine(const MailLineChunk& chunk) {
        const bool fileStart = !sawLine;
        sawLine = true;
        std::string_view text = chunk.text;
        if (chunk.WholeLine() && IsNewMboxMail(text, fileStart)) return StartMboxMail();
        if (mbox && IsQuotedFromLine(text)) text.remove_prefix(1);
        if (chunk.WholeLine() && TakeBoundaryLine(text)) {
            route = Route::Ignore;
            return;
        }
        if (stack.empty()) stack.push_back(Entity{});
        Deliver(text, chunk.ending, chunk.endsLine);
    }

    void ContinueLine(const MailLineChunk& chunk) {
        if (route == Route::Field) return AppendToField(stack.back(), chunk.text);
        if (route != Route::Body || !decoder) return;
        decoder->Text(chunk.text);
        if (chunk.endsLine) heldEnding = chunk.ending;
    }

    // A "From " line starts a mail at the start of the input, and then, once the input is known
    // to be an mbox, after every blank line.
    bool IsNewMboxMail(std::string_view text, bool fileStart) {
        if (!StartsWith(text, kMboxSeparator)) return false;
        if (fileStart) mbox = true;
        return fileStart || (mbox && previousLineBlank);
    }

    // An mbox stores a body line "From ..." as ">From ...", and ">From ..." as ">>From ...".
    static bool IsQuotedFromLine(std::string_view text) {
        const std::size_t quotes = text.find_first_not_of('>');
        return quotes != 0 && quotes != std::string_view::npos && StartsWith(text.substr(quotes), kMboxSeparator);
    }

    void StartMboxMail() {
        CloseAll(false);  // the line end before the blank line belongs to the separator
        stack.push_back(Entity{});
        route = Route::Ignore;
    }

    void Deliver(std::string_view text, std::string_view ending, bool endsLine) {
        Entity& top = stack.back();
        if (top.stage == Stage::Header) return HeaderLine(text, ending, endsLine);
        if (top.stage != Stage::Leaf) {
            route = Route::Ignore;  // preamble and epilogue of a multipart
            return;
        }
        route = Route::Body;
        if (!heldEnding.empty()) decoder->LineEnd(heldEnding);
        heldEnding = endsLine ? ending : std::string_view{};
        decoder->Text(text);
    }

    void HeaderLine(std::string_view text, std::string_view ending, bool endsLine) {
        Entity& entity = stack.back();
        route = Route::Field;
        if (text.empty()) return EndHeader();
        if (IsFoldedLine(text) && !entity.field.empty()) return AppendToField(entity, text);
        if (HeaderFieldNameLength(text)) {
            ApplyHeaderField(entity.field, entity.info);
            entity.field.clear();
            return AppendToField(entity, text);
        }
        // Not a header line: the header has ended without its empty line, and this line is content.
        EndHeader();
        Deliver(text, ending, endsLine);
    }

    static void AppendToField(Entity& entity, std::string_view text) {
        const std::size_t room = kMaxFieldLength - entity.field.size();
        entity.field.append(text.substr(0, room));
    }

    void EndHeader() {
        route = Route::Ignore;
        Entity& entity = stack.back();
        ApplyHeaderField(entity.field, entity.info);
        entity.field = std::string();
        if (entity.info.type.empty()) entity.info.type = entity.defaultType;
        const bool room = stack.size() < kMaxDepth;
        if (room && IsMultipart(entity.info)) {
            entity.stage = Stage::Preamble;
        } else if (room && IsEnclosedMail(entity.info)) {
            entity.stage = Stage::Enclosed;
            stack.push_back(Entity{});
        } else {
            entity.stage = Stage::Leaf;
            // The part's text is turned into UTF-8 after its transfer encoding is undone.
            charset = std::make_unique<MailCharset>(entity.info.charset, sink);
            charset->PartBegin();
            decoder = MakeTransferDecoder(entity.info.encoding, *charset);
        }
    }

    static bool IsMultipart(const MailContentInfo& info) {
        return StartsWith(info.type, "multipart/") && !info.boundary.empty();
    }
    // An enclosed mail in base64 or quoted-printable breaks the rules; its decoded bytes are a leaf.
    static bool IsEnclosedMail(const MailContentInfo& info) {
        return info.type == "message/rfc822" && info.encoding == TransferEncoding::Identity;
    }

    // Checks the line against the boundaries of every open multipart, innermost first, so that
    // a part whose multipart was never closed is ended by the boundary of one further out.
    bool TakeBoundaryLine(std::string_view text) {
        if (!StartsWith(text, "--")) return false;
        for (std::size_t depth = stack.size(); depth-- > 0;) {
            Entity& entity = stack[depth];
            if (entity.stage != Stage::Preamble && entity.stage != Stage::Parts) continue;
            bool closes = false;
            if (!IsBoundaryLine(text, entity.info.boundary, closes)) continue;
            while (stack.size() > depth + 1) CloseTop(false);
            Entity& multipart = stack.back();
            multipart.stage = closes ? Stage::Epilogue : Stage::Parts;
            if (!closes) StartPart(multipart.info.type == "multipart/digest");
            return true;
        }
        return false;
    }

    // "--boundary" opens a part, "--boundary--" closes the multipart; blanks may trail either.
    static bool IsBoundaryLine(std::string_view text, std::string_view boundary, bool& closes) {
        text.remove_prefix(2);
        if (!StartsWith(text, boundary)) return false;
        text.remove_prefix(boundary.size());
        closes = StartsWith(text, "--");
        if (closes) text.remove_prefix(2);
        return IsBlankOnly(text);
    }

    // The parts of a digest are mails unless they say otherwise.
    void StartPart(bool inDigest) {
        Entity part;
        if (inDigest) part.defaultType = "message/rfc822";
        stack.push_back(std::move(part));
    }

    // Ends the entity on top; the held line end of a leaf is its last byte only at the end of input.
    void CloseTop(bool keepHeldEnding) {
        if (stack.back().stage == Stage::Leaf && decoder) {
            if (keepHeldEnding && !heldEnding.empty()) decoder->LineEnd(heldEnding);
            decoder->Finish();
            decoder.reset();
            charset->PartEnd();
            charset.reset();
        }
        heldEnding.clear();
        stack.pop_back();
    }

    void CloseAll(bool keepHeldEnding) {
        while (!stack.empty()) CloseTop(keepHeldEnding);
    }

    MailPartSink& sink;
    MailLineSplitter lines;
    std::vector<Entity> stack;
    std::unique_ptr<MailCharset> charset;  // of the leaf part, in front of the sink
    std::unique_ptr<TransferDecoder> decoder;
    std::string heldEnding;  // the end of the leaf's last line: CR LF, LF or none
    Route route = Route::Ignore;
    bool sawLine = false;
    bool mbox = false;
    bool previousLineBlank = false;
};

MailReader::MailReader(MailPartSink& sink) : impl(std::make_unique<Impl>(sink)) {}
MailReader::~MailReader() = default;

void MailReader::Put(std::string_view bytes) { impl->Put(bytes); }
void MailReader::End() { impl->End(); }

}  // namespace parcelon
