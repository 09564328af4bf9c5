// TransientFileSink: buffered writes that open and close the file once per flush.
#include "app/TransientFileSink.h"

#include <algorithm>

#include "app/TextModeFile.h"
#include "files/FileErrors.h"

namespace parcelon {

TransientFileSink::TransientFileSink(const char* fileName, std::int64_t initialPosition, std::size_t bufferSize)
    : fileName(fileName), buffer(std::max<std::size_t>(bufferSize, 1)), position(initialPosition) {}

void TransientFileSink::PutBytes(const byte* data, word16 length) {
    const std::size_t capacity = buffer.Size();
    std::size_t remaining = length;  // leftOver + remaining is formed in size_t, so it cannot wrap
    if (leftOver + remaining >= capacity) {
        TextModeFile file(fileName.c_str(), TextModeFile::Mode::CreateKeep);
        file.Seek(position);
        while (leftOver + remaining >= capacity) {
            const std::size_t n = capacity - leftOver;
            std::copy_n(data, n, buffer.data() + leftOver);
            file.Write(std::span<const byte>(buffer.data(), capacity));
            leftOver = 0;
            data += n;
            remaining -= n;
        }
        position = file.Tell();
        if (file.Failed()) throw WriteErr();
    }
    if (remaining != 0) {
        std::copy_n(data, remaining, buffer.data() + leftOver);
        leftOver += remaining;
    }
    Check(leftOver < capacity, "leftOver < BUFFER_SIZE", "PARCELON", __LINE__);
}

void TransientFileSink::EndInput() {
    const std::size_t waiting = leftOver;
    leftOver = 0;
    Flush(position, buffer.data(), waiting);
}

void TransientFileSink::OverwriteAt(const byte* data, word16 length, std::int64_t offset) {
    EndInput();
    Flush(offset, data, length);
}

void TransientFileSink::Flush(std::int64_t offset, const byte* data, std::size_t length) {
    TextModeFile file(fileName.c_str(), TextModeFile::Mode::CreateKeep);
    file.Seek(offset);
    file.Write(std::span<const byte>(data, length));
    position = file.Tell();
    if (file.Failed()) throw WriteErr();
}

}  // namespace parcelon
