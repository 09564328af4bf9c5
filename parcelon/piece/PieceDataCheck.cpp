// SPDX-License-Identifier: MIT
// PieceDataCheck: checking a piece's data on its way into a join.
#include "parcelon/piece/PieceDataCheck.h"

#include <algorithm>

namespace parcelon {

PieceDataCheck::PieceDataCheck(PieceCheck& check, BufferedTransformation* attachment)
    : Filter(attachment), check(check), checksum(check.header.fileDigest, check.header.needed) {}

void PieceDataCheck::PutBytes(const byte* data, word16 count) {
    checksum.Update(data, count);
    // The stream header is held back until it is whole and fits, so the join never sees a wrong one.
    if (length < STREAM_HEADER_SIZE) {
        const auto held = static_cast<word16>(std::min<std::uint64_t>(STREAM_HEADER_SIZE - length, count));
        std::copy(data, data + held, streamHeader + length);
        length += held;
        data += held;
        count = static_cast<word16>(count - held);
        if (length < STREAM_HEADER_SIZE) return;
        CheckStreamHeader();
        attachment->PutBytes(streamHeader, STREAM_HEADER_SIZE);
    }
    length += count;
    if (count != 0) attachment->PutBytes(data, count);
}

void PieceDataCheck::CheckStreamHeader() const {
    if (!StreamHeader::Read(streamHeader).Fits(check.header)) throw PieceRejected();
}

void PieceDataCheck::EndInput() {
    if (checksum.Digest() != check.header.pieceDigest) throw PieceRejected();
    if (!IsPieceStreamLength(length)) throw PieceRejected();
    check.dataLength = length;
}

}  // namespace parcelon
