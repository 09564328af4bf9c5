// SPDX-License-Identifier: MIT
// PieceDataCheck: the checks on a piece's decoded data, made while the data stream on into a join,
// and PieceRejected, raised when a piece read only once fails one of them.
#pragma once

#include <cstdint>

#include "parcelon/piece/PieceCheck.h"
#include "parcelon/piece/PieceChecksum.h"
#include "parcelon/piece/PieceFormat.h"
#include "parcelon/stream/Filter.h"

namespace parcelon {

// A piece whose header alone was checked failed a check on its body while it was being used.
class PieceRejected {};

// A pass-through filter for the decoded data of one piece whose header has been read: it checks the
// data's own header (threshold and position) against NEEDED and PIECENO before passing it on, and at
// the end of input the piece checksum and the length, as CheckPiece does, recording the length in
// the check. Throws PieceRejected at the first failure. The check is borrowed; the attachment becomes
// owned by this filter.
class PieceDataCheck : public Filter {
public:
    PieceDataCheck(PieceCheck& check, BufferedTransformation* attachment);

    void PutByte(byte b) override { PutBytes(&b, 1); }
    void PutBytes(const byte* data, word16 length) override;
    void EndInput() override;

private:
    void CheckStreamHeader() const;

    PieceCheck& check;
    PieceChecksum checksum;
    byte streamHeader[STREAM_HEADER_SIZE] = {};
    std::uint64_t length = 0;
};

}  // namespace parcelon
