// SPDX-License-Identifier: MIT
// DiscardSink: a sink that swallows every byte, for a stream whose output nobody wants.
#pragma once

#include "parcelon/stream/Filter.h"

namespace parcelon {

// Takes every byte put into it and keeps none; owns nothing.
class DiscardSink : public Sink {
public:
    void PutByte(byte) override {}
    void PutBytes(const byte*, word16) override {}
};

}  // namespace parcelon
