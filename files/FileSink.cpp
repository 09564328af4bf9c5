// FileSink: opening and the checked writes and flush.
#include "files/FileSink.h"

namespace parcelon {

// Pointing output at the member file lets the same write code serve named files and borrowed
// streams.
FileSink::FileSink(const char* fileName)
    : file(fileName, std::ios::out | std::ios::binary | std::ios::trunc), output(&file) {
    if (!file.good()) throw OpenErr();
}

void FileSink::ThrowUnlessGood() const {
    // Stream flags stay set until cleared, so after one failure later calls throw too.
    if (!output->good()) throw WriteErr();
}

void FileSink::PutByte(byte b) {
    output->put(static_cast<char>(b));
    ThrowUnlessGood();
}

void FileSink::PutBytes(const byte* data, word16 length) {
    output->write(reinterpret_cast<const char*>(data), length);
    ThrowUnlessGood();
}

void FileSink::EndInput() {
    // Pushes out buffered bytes now, while a failure can still be thrown.
    output->flush();
    ThrowUnlessGood();
}

}  // namespace parcelon
