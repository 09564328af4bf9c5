// SPDX-License-Identifier: MIT
// LooksLikeMail and MailReader: finding the content of the parts of saved mails and mbox files, so
// that pieces sent by mail can be read from what the mail program stored.
#pragma once

#include <memory>
#include <string_view>

#include "parcelon/piece/MailPartSink.h"

namespace parcelon {

// Whether the first bytes of a file (up to a few KiB) are those of a saved mail or of an mbox: an
// mbox "From " separator line or none, then header fields ("Name: value", folded lines allowed)
// among which at least one of From, To, Subject, Date, Message-ID, MIME-Version, Content-Type,
// Received or Return-Path, ending with an empty line. The header may instead run to the end of
// `start` after a separator line, or when `start` is 2 KiB or more: a long header cut by the
// caller's look-ahead. Piece files and plain documents give false.
bool LooksLikeMail(std::string_view start);

// Decodes a mail, or an mbox of many mails, pushed to it in chunks of any size, into the content
// of its leaf parts: multiparts are split on their boundaries, enclosed mails are parsed in turn,
// and base64 and quoted-printable bodies are decoded. Its memory is bounded whatever the input:
// long lines pass through in chunks and nesting deeper than 16 entities is read as a leaf.
// The sink is borrowed; the reader owns its line buffer and the state of the open entities.
class MailReader {
public:
    explicit MailReader(MailPartSink& sink);
    ~MailReader();
    MailReader(const MailReader&) = delete;
    MailReader& operator=(const MailReader&) = delete;

    void Put(std::string_view bytes);
    // Ends the input: open parts are ended, and the reader is ready for a new mail.
    void End();

private:
    class Impl;
    std::unique_ptr<Impl> impl;
};

}  // namespace parcelon
