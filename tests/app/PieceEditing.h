// SPDX-License-Identifier: MIT
// Test support: taking piece files apart and putting edited ones together again, with a valid
// PIECECRC when a test wants the damage to get past the checksum.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "parcelon/codec/Base64Decoder.h"
#include "parcelon/codec/Base64Encoder.h"
#include "parcelon/codec/HexEncoder.h"
#include "parcelon/piece/PieceChecksum.h"
#include "parcelon/share/Misc.h"
#include "parcelon/stream/ByteQueue.h"

namespace parcelon::test {

// A piece file as its lines, without their CR LF; the lines from index 4 up to the end line are
// the body.
struct PieceLines {
    std::vector<std::string> lines;

    static PieceLines Parse(const std::string& text) {
        PieceLines piece;
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find("\r\n", start);
            if (end == std::string::npos) end = text.size();
            piece.lines.push_back(text.substr(start, end - start));
            start = end + 2;
        }
        return piece;
    }
    std::string Text() const {
        std::string text;
        for (const std::string& line : lines) text += line + "\r\n";
        return text;
    }
    std::string FileCrc() const { return lines.at(3).substr(9, 8); }
    // The piece data that the body lines encode.
    std::vector<byte> Data() const {
        Base64Decoder decoder;
        for (std::size_t i = 4; i + 1 < lines.size(); ++i)
            decoder.PutBytes(reinterpret_cast<const byte*>(lines[i].data()), static_cast<word16>(lines[i].size()));
        decoder.Finish();
        std::vector<byte> data(decoder.PendingCount());
        for (std::size_t at = 0; at < data.size();)
            at += decoder.TakeBytes(data.data() + at, static_cast<word16>(std::min<std::size_t>(data.size() - at, 65535)));
        return data;
    }
    // Replaces the body with the Base64 lines of data; the end line stays.
    void SetData(const std::vector<byte>& data) {
        Base64Encoder encoder;
        encoder.PutBytes(data.data(), static_cast<word16>(data.size()));
        encoder.Finish();
        std::string text(encoder.PendingCount(), '\0');
        encoder.TakeBytes(reinterpret_cast<byte*>(text.data()), static_cast<word16>(text.size()));
        std::vector<std::string> body;
        for (std::size_t start = 0; start < text.size();) {
            const std::size_t end = text.find('\n', start);
            body.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        std::vector<std::string> result(lines.begin(), lines.begin() + 4);
        result.insert(result.end(), body.begin(), body.end());
        result.push_back(lines.back());
        lines = result;
    }
    // Sets FILECRC and recomputes PIECECRC over the FILECRC digest, NEEDED (two bytes, low first)
    // and the data, as the header now states them.
    void Reseal(const std::string& fileCrc, int needed) {
        const std::vector<byte> fileDigest = HexBytes(fileCrc);
        PieceChecksum checksum(std::span<const byte>(fileDigest).first<PieceChecksum::DIGEST_SIZE>(), needed);
        checksum.Update(Data());
        const PieceChecksum::DigestBytes digest = checksum.Digest();
        lines.at(3) = "FILECRC: " + fileCrc + " PIECECRC: " + HexText(digest.data(), PieceChecksum::DIGEST_SIZE);
    }

    static std::vector<byte> HexBytes(const std::string& text) {
        HexDecoder decoder;
        decoder.PutBytes(reinterpret_cast<const byte*>(text.data()), static_cast<word16>(text.size()));
        std::vector<byte> bytes(decoder.PendingCount());
        decoder.TakeBytes(bytes.data(), static_cast<word16>(bytes.size()));
        return bytes;
    }
    static std::string HexText(const byte* data, word16 length) {
        HexEncoder encoder;
        encoder.PutBytes(data, length);
        std::string text(encoder.PendingCount(), '\0');
        encoder.TakeBytes(reinterpret_cast<byte*>(text.data()), static_cast<word16>(text.size()));
        return text;
    }
};

}  // namespace parcelon::test
