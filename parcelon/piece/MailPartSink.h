// SPDX-License-Identifier: MIT
// MailPartSink: what the content of a mail's parts is given to, by MailReader and the transfer
// decoders under it.
#pragma once

#include <string_view>

namespace parcelon {

// Receives the decoded content of each leaf part of a mail, in order.
class MailPartSink {
public:
    virtual ~MailPartSink() = default;
    virtual void PartBegin() = 0;                        // a new leaf part (or a whole non-MIME body) starts
    virtual void PartBytes(std::string_view bytes) = 0;  // its decoded bytes, in chunks of any size
    virtual void PartEnd() = 0;
};

}  // namespace parcelon
