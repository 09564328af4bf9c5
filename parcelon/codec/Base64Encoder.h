// SPDX-License-Identifier: MIT
// Base64Encoder: bytes as Base64 text (RFC 1521) in lines of 72 characters ended by a line feed.
#pragma once

#include <cstdint>
#include <memory>

#include "parcelon/kernels/KernelChoice.h"
#include "parcelon/kernels/LineGeometry.h"
#include "parcelon/stream/Filter.h"

namespace parcelon {

// Encodes each group of three bytes as four characters and ends a line after every 18 groups; the
// end of input pads the last group with "=" and ends the last line. By default every character
// goes to the attachment by its own PutByte and the encoder holds only the pending group; with
// Output::Blocks the text of each PutBytes call goes to the attachment in blocks by PutBytes, the
// same characters in the same order. The attachment becomes owned by this encoder.
class Base64Encoder : public Filter {
public:
    static constexpr std::int16_t LINE_LENGTH = static_cast<std::int16_t>(kernels::BASE64_LINE_LENGTH);
    static constexpr std::int16_t LINE_BYTES = static_cast<std::int16_t>(kernels::FULL_LINE_DATA);  // 18 groups

    enum class Output { PerCharacter, Blocks };

    explicit Base64Encoder(BufferedTransformation* attachment = nullptr, Output output = Output::PerCharacter,
                           KernelChoice kernel = DefaultKernel());

    void PutByte(byte b) override { AddByte(b); }
    void PutBytes(const byte* data, word16 length) override;
    void EndInput() override;

private:
    void AddByte(byte b);
    void EncodeGroup();
    void EndLine();
    void PutBlocks(const byte* data, word16 length);

    static constexpr std::size_t TEXT_SIZE = 4096;

    Output output;
    KernelChoice kernel;
    // With Output::Blocks: the text of the current call, passed on before the call returns.
    std::unique_ptr<SecBlock<byte>> text;
    std::int16_t groupCount = 0;  // bytes waiting in group, 0 to 2 between calls
    std::int16_t lineLength = 0;  // characters on the current output line
    byte group[3] = {};
};

}  // namespace parcelon
