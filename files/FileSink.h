// FileSink: the sink that writes every byte put into it to a file or a caller's output stream.
#pragma once

#include <fstream>
#include <ostream>

#include "files/FileErrors.h"
#include "stream/Filter.h"

namespace parcelon {

// Writes straight to its output stream, whose own buffer holds bytes until a flush or the close,
// so a failure may first show at a later put or at EndInput. The stream state is tested after
// every operation and any flag counts as a failure. A file opened by name is owned and closed
// with the sink (a failure at that close is not reported); a caller's stream is only borrowed.
class FileSink : public Sink {
public:
    // Opens fileName for binary writing, created or cut to length 0; throws OpenErr when that fails.
    explicit FileSink(const char* fileName);
    explicit FileSink(std::ostream& outputStream) : output(&outputStream) {}

    void PutByte(byte b) override;
    void PutBytes(const byte* data, word16 length) override;
    // Flushes the stream.
    void EndInput() override;

private:
    void ThrowUnlessGood() const;

    std::ofstream file;
    std::ostream* output;
};

}  // namespace parcelon
