// SPDX-License-Identifier: MIT
// MailCharset: the text of a mail part in the charset its Content-Type declares, turned back into
// UTF-8 before its pieces are read.
#pragma once

#include <string>
#include <string_view>

#include "parcelon/piece/MailPartSink.h"
#include "parcelon/piece/UnicodeText.h"

namespace parcelon {

// Passes a part's bytes on to a sink in UTF-8: ISO-8859-1 (Latin-1) and windows-1252 by their
// tables, UTF-16 by its byte-order mark or its first character; any other charset (UTF-8, ASCII,
// an unknown one) as the bytes are. The sink is borrowed; a chunk's conversion is the only buffer.
class MailCharset final : public MailPartSink {
public:
    MailCharset(std::string_view charset, MailPartSink& sink);
    void PartBegin() override { sink.PartBegin(); }
    void PartBytes(std::string_view bytes) override;
    void PartEnd() override;

private:
    enum class Form { AsIs, Latin1, Windows1252, Utf16 };
    Form form;
    MailPartSink& sink;
    Utf16Text utf16;
    std::string converted;
};

}  // namespace parcelon
