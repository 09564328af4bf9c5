// SPDX-License-Identifier: MIT
// FileSource: opening, the block reads and end-of-input detection.
#include "parcelon/files/FileSource.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <streambuf>

namespace parcelon {
namespace {

// A read-only stream buffer over a borrowed descriptor. It reads with pread from its own offset,
// starting at 0, into the caller's buffer; a failed read throws, which the stream over it turns
// into badbit without eofbit.
class DescriptorBuffer : public std::streambuf {
public:
    DescriptorBuffer(int descriptor, SecBlock<byte>& buffer) : descriptor(descriptor), buffer(buffer) {}

protected:
    int_type underflow() override {
        char* const start = reinterpret_cast<char*>(buffer.data());
        ssize_t got;
        do got = ::pread(descriptor, start, buffer.Size(), offset);
        while (got < 0 && errno == EINTR);
        if (got < 0) throw ReadErr();
        if (got == 0) return traits_type::eof();
        offset += got;
        setg(start, start, start + got);
        return traits_type::to_int_type(*start);
    }

private:
    int descriptor;
    SecBlock<byte>& buffer;
    off_t offset = 0;
};

// An input stream that owns its descriptor buffer.
class DescriptorInput : public std::istream {
public:
    DescriptorInput(int descriptor, SecBlock<byte>& buffer) : std::istream(nullptr), source(descriptor, buffer) {
        rdbuf(&source);
    }

private:
    DescriptorBuffer source;
};

}  // namespace

// The buffer is installed before the file is opened, the only time a file stream surely takes it.
FileSource::FileSource(const char* fileName, bool produceAll, BufferedTransformation* attachment)
    : Source(attachment), fileBuffer(std::make_unique<SecBlock<byte>>(FILE_BUFFER_SIZE)), input(&file) {
    file.rdbuf()->pubsetbuf(reinterpret_cast<char*>(fileBuffer->data()), static_cast<std::streamsize>(fileBuffer->Size()));
    if (!fileName) throw std::invalid_argument("FileSource: the file name is null");
    file.open(fileName, std::ios::in | std::ios::binary);
    if (!file.good()) throw OpenErr();
    ProduceAllIfAsked(produceAll);
}

FileSource::FileSource(int descriptor, bool produceAll, BufferedTransformation* attachment)
    : Source(attachment),
      fileBuffer(std::make_unique<SecBlock<byte>>(FILE_BUFFER_SIZE)),
      descriptorInput(std::make_unique<DescriptorInput>(descriptor, *fileBuffer)),
      input(descriptorInput.get()) {
    ProduceAllIfAsked(produceAll);
}

FileSource::FileSource(std::istream& inputStream, bool produceAll, BufferedTransformation* attachment)
    : Source(attachment), input(&inputStream) {
    ProduceAllIfAsked(produceAll);
}

// The Finish after ProduceAll finds the input exhausted and so only finishes the attachment.
void FileSource::ProduceAllIfAsked(bool produceAll) {
    if (!produceAll) return;
    ProduceAll();
    Finish();
}

word16 FileSource::Produce(word16 count) {
    word16 remaining = count, total = 0;
    while (remaining != 0 && input->good()) {
        input->read(reinterpret_cast<char*>(transfer.data()), std::min(remaining, BLOCK_SIZE));
        const word16 got = static_cast<word16>(input->gcount());
        attachment->PutBytes(transfer.data(), got);  // also when got is 0: attachments accept empty blocks
        remaining = static_cast<word16>(remaining - got);
        total = static_cast<word16>(total + got);
    }
    // A short read at the end of the file sets both eof and fail; only a failure without eof is an error.
    if (!input->good() && !input->eof()) throw ReadErr();
    return total;
}

word32 FileSource::ProduceAll() {
    word32 total = 0;
    for (word16 got; (got = Produce(BLOCK_SIZE)) != 0;) total += got;
    return total;
}

}  // namespace parcelon
