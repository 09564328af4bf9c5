// SPDX-License-Identifier: MIT
// FileSource: the source that reads a file, or a caller's input stream, into its chain.
#pragma once

#include <fstream>
#include <istream>
#include <memory>

#include "parcelon/files/FileErrors.h"
#include "parcelon/stream/Filter.h"

namespace parcelon {

// Reads its input in blocks of at most 1024 bytes and puts each block into the attachment. The
// attachment becomes owned by this source; a file opened by name is owned and closed with the
// source, together with the stream buffer of FILE_BUFFER_SIZE bytes it is read through, so that the
// system is asked for large blocks; a caller's stream is only borrowed and must outlive it. The
// blocks pass through a transfer buffer that the source keeps; both buffers are wiped with it.
// The end of the input is known only from the stream's flags, so once it is reached every Produce
// returns 0.
class FileSource : public Source {
public:
    static constexpr word16 BLOCK_SIZE = 1024;
    static constexpr std::size_t FILE_BUFFER_SIZE = std::size_t{1} << 18;

    // Opens fileName for binary reading, never creating it; throws OpenErr when that fails, and
    // std::invalid_argument for a null name. With
    // produceAll set, the whole file has gone through the finished attachment on return.
    FileSource(const char* fileName, bool produceAll, BufferedTransformation* attachment = nullptr);
    // Reads the file open as descriptor from its start, whatever the descriptor's offset, which it
    // neither uses nor moves; the descriptor is borrowed and must outlive the source. Several
    // sources may so read one open file in turn.
    FileSource(int descriptor, bool produceAll, BufferedTransformation* attachment = nullptr);
    FileSource(std::istream& inputStream, bool produceAll, BufferedTransformation* attachment = nullptr);

    // Reads up to count bytes and returns how many it passed on; throws ReadErr when the stream
    // fails other than at the end of the input.
    word16 Produce(word16 count) override;
    // Produces until a Produce passes nothing and returns the total.
    word32 ProduceAll() override;

private:
    void ProduceAllIfAsked(bool produceAll);

    SecBlock<byte> transfer{BLOCK_SIZE};
    std::unique_ptr<SecBlock<byte>> fileBuffer;  // declared before the file, which is closed first
    std::ifstream file;
    std::unique_ptr<std::istream> descriptorInput;  // reads the borrowed descriptor through fileBuffer
    std::istream* input;
};

}  // namespace parcelon
