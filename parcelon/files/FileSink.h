// SPDX-License-Identifier: MIT
// FileSink: the sink that writes every byte put into it to a file or a caller's output stream.
#pragma once

#include <fstream>
#include <memory>
#include <ostream>

#include "parcelon/files/FileErrors.h"
#include "parcelon/stream/Filter.h"

namespace parcelon {

// Writes to its output stream, which holds bytes until a flush or the close, so a failure may first
// show at a later put or at EndInput. The stream state is tested after every operation and any
// flag counts as a failure. A file opened by name is owned and closed with the sink (a failure at
// that close is not reported); its bytes are gathered in a buffer of FILE_BUFFER_SIZE bytes, owned
// and wiped with the sink, and handed to the stream a full buffer at a time, so the file is written
// in large blocks. A caller's stream is only borrowed and gets every put as it comes.
class FileSink : public Sink {
public:
    static constexpr std::size_t FILE_BUFFER_SIZE = std::size_t{1} << 20;

    // Opens fileName for binary writing, created or cut to length 0; throws OpenErr when that fails,
    // and std::invalid_argument for a null name.
    explicit FileSink(const char* fileName);
    explicit FileSink(std::ostream& outputStream) : output(&outputStream) {}
    // Bytes still gathered go to the file before it is closed.
    ~FileSink() override;

    void PutByte(byte b) override;
    void PutBytes(const byte* data, word16 length) override;
    // Flushes the stream.
    void EndInput() override;

private:
    void ThrowUnlessGood() const;
    // Hands the gathered bytes to the stream.
    void WriteGathered();

    std::ofstream file;
    std::ostream* output;
    std::unique_ptr<SecBlock<byte>> gathered;  // only for a file opened by name
    std::size_t gatheredLength = 0;
};

}  // namespace parcelon
