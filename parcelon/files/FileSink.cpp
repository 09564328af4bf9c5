// SPDX-License-Identifier: MIT
// FileSink: opening, the gathering buffer and the checked writes and flush.
#include "parcelon/files/FileSink.h"

#include <cstring>
#include <stdexcept>

namespace parcelon {

// Passes bytes to an output stream, through a gathering buffer when the file was opened by name
// and directly otherwise; whether gathered is set decides the path. Gathered bytes reach the
// stream when a put finds too little room, at EndInput, or in the destructor.
static_assert(FileSink::FILE_BUFFER_SIZE >= 65535, "any one block fits an empty gathering buffer");

namespace {

const char* CheckedName(const char* fileName) {
    if (!fileName) throw std::invalid_argument("FileSink: the file name is null");
    return fileName;
}

}  // namespace

// The name is checked inside the initializer because the file is opened there, before the body
// runs.
FileSink::FileSink(const char* fileName)
    : file(CheckedName(fileName), std::ios::out | std::ios::binary | std::ios::trunc), output(&file) {
    if (!file.good()) throw OpenErr();
    gathered = std::make_unique<SecBlock<byte>>(FILE_BUFFER_SIZE);
}

// The body runs before the members are destroyed, so file is still open. The stream state is not
// tested here; EndInput is the call that reports a failed last write.
FileSink::~FileSink() { WriteGathered(); }

void FileSink::WriteGathered() {
    if (gatheredLength == 0) return;
    output->write(reinterpret_cast<const char*>(gathered->data()), static_cast<std::streamsize>(gatheredLength));
    gatheredLength = 0;
}

void FileSink::ThrowUnlessGood() const {
    if (!output->good()) throw WriteErr();
}

void FileSink::PutByte(byte b) {
    if (!gathered) {
        output->put(static_cast<char>(b));
    } else {
        if (gatheredLength == gathered->Size()) WriteGathered();
        gathered->data()[gatheredLength++] = b;
    }
    ThrowUnlessGood();
}

void FileSink::PutBytes(const byte* data, word16 length) {
    if (!gathered) {
        output->write(reinterpret_cast<const char*>(data), length);
    } else {
        if (gatheredLength + length > gathered->Size()) WriteGathered();  // a block always fits an empty buffer
        // Keeps the possibly null pointer of an empty block away from memcpy.
        if (length != 0) std::memcpy(gathered->data() + gatheredLength, data, length);
        gatheredLength += length;
    }
    ThrowUnlessGood();
}

void FileSink::EndInput() {
    WriteGathered();
    output->flush();
    ThrowUnlessGood();
}

}  // namespace parcelon
