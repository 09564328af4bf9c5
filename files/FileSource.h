// FileSource: the source that reads a file, or a caller's input stream, into its chain.
#pragma once

#include <fstream>
#include <istream>

#include "files/FileErrors.h"
#include "stream/Filter.h"

namespace parcelon {

// Reads its input in blocks of at most 1024 bytes and puts each block into the attachment. The
// attachment becomes owned by this source; a file opened by name is owned and closed with the
// source, a caller's stream is only borrowed and must outlive it. The end of the input is known
// only from the stream's flags, so once it is reached every Produce returns 0.
class FileSource : public Source {
public:
    static constexpr word16 BLOCK_SIZE = 1024;

    // Opens fileName for binary reading, never creating it; throws OpenErr when that fails. With
    // produceAll set, the whole file has gone through the finished attachment on return.
    FileSource(const char* fileName, bool produceAll, BufferedTransformation* attachment = nullptr);
    FileSource(std::istream& inputStream, bool produceAll, BufferedTransformation* attachment = nullptr);

    // Reads up to count bytes and returns how many it passed on; throws ReadErr when the stream
    // fails other than at the end of the input.
    word16 Produce(word16 count) override;
    // Produces until a Produce passes nothing and returns the total.
    word32 ProduceAll() override;

private:
    void ProduceAllIfAsked(bool produceAll);

    std::ifstream file;
    std::istream* input;
};

}  // namespace parcelon
