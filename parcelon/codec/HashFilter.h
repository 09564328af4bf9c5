// SPDX-License-Identifier: MIT
// HashFilter: the filter that checksums its input and emits only the digest.
#pragma once

#include "parcelon/codec/HashModule.h"
#include "parcelon/stream/Filter.h"

namespace parcelon {

// Feeds every byte put into it to a HashModule and passes nothing on until the end of input, when
// the digest (and nothing else) goes to the attachment. The module is only borrowed and must
// outlive the filter; the attachment becomes owned by this filter.
class HashFilter : public Filter {
public:
    explicit HashFilter(HashModule& hashModule, BufferedTransformation* attachment = nullptr)
        : Filter(attachment), module(&hashModule) {}

    void PutByte(byte b) override { module->HashBytes(&b, 1); }
    void PutBytes(const byte* data, word16 length) override { module->HashBytes(data, length); }
    // Emits the digest of everything put in since the previous digest and restarts the module.
    void EndInput() override;

private:
    HashModule* module;
};

}  // namespace parcelon
