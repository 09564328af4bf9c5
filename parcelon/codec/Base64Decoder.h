// SPDX-License-Identifier: MIT
// Base64Decoder: Base64 text back into bytes, whatever line breaks or padding it holds.
#pragma once

#include <cstdint>

#include "parcelon/kernels/KernelChoice.h"
#include "parcelon/stream/Filter.h"

namespace parcelon {

// Gathers the values of alphabet characters in groups of four and puts the three bytes of each
// group into the attachment; every other character, "=" and line ends included, is skipped. The
// end of input decodes a final group of one to three values. The attachment becomes owned by this
// decoder.
// PutBytes decodes runs of whole groups in bulk and passes the bytes of each call on in blocks.
class Base64Decoder : public Filter {
public:
    explicit Base64Decoder(BufferedTransformation* attachment = nullptr, KernelChoice kernel = DefaultKernel())
        : Filter(attachment), kernel(kernel), decoded(DECODED_SIZE) {}

    void PutByte(byte c) override { AddCharacter(c); }
    void PutBytes(const byte* data, word16 length) override;
    void EndInput() override;

private:
    void AddCharacter(byte c);
    void DecodeGroup();
    // Adds c and writes the bytes of a completed group to out; returns their number.
    std::size_t AddCharacterTo(byte c, byte* out);

    static constexpr std::size_t DECODED_SIZE = 3072;  // the bytes of 1024 groups

    KernelChoice kernel;
    SecBlock<byte> decoded;  // the bytes of the current PutBytes call, passed on before it returns
    std::int16_t groupCount = 0;  // values waiting in group, 0 to 3 between calls
    byte group[4] = {};           // character values 0 to 63
};

}  // namespace parcelon
