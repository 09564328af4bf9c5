// SPDX-License-Identifier: MIT
// Test doubles and byte helpers shared by the dispersal tests: fixed and seeded random sources, a
// stream that records the calls it receives, hex and piece helpers, an input rich in escaped words
// and the join of given pieces with a given kernel.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "parcelon/share/Misc.h"
#include "parcelon/share/Polynomial.h"
#include "parcelon/share/ShareFork.h"
#include "parcelon/share/ShareJoin.h"
#include "parcelon/stream/BufferedTransformation.h"
#include "parcelon/stream/ByteQueue.h"

namespace parcelon::test {

using Bytes = std::vector<byte>;

// "61 62 63" -> {0x61, 0x62, 0x63}.
inline Bytes Hex(const std::string& text) {
    Bytes out;
    std::istringstream in(text);
    for (unsigned value; in >> std::hex >> value;) out.push_back(static_cast<byte>(value));
    return out;
}

inline std::string ToHex(const Bytes& bytes) {
    std::string out;
    char digits[4];
    for (byte b : bytes) {
        std::snprintf(digits, sizeof digits, "%02X", b);
        if (!out.empty()) out += ' ';
        out += digits;
    }
    return out;
}

inline Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Everything the output face of t delivers.
inline Bytes TakeAll(BufferedTransformation& t) {
    Bytes out;
    byte block[256];
    for (word16 n; (n = t.TakeBytes(block, sizeof block)) != 0;) out.insert(out.end(), block, block + n);
    return out;
}

// Puts data into t in blocks of at most 65535 bytes.
inline void PutAll(BufferedTransformation& t, const Bytes& data) {
    for (std::size_t at = 0; at < data.size();) {
        const auto n = static_cast<word16>(std::min<std::size_t>(data.size() - at, 65535));
        t.PutBytes(data.data() + at, n);
        at += n;
    }
}

// The piece stream of every output of a finished fork.
inline std::vector<Bytes> Pieces(Fork& fork) {
    std::vector<Bytes> pieces;
    for (int i = 0; i < fork.OutputCount(); ++i) {
        fork.SelectOutput(i);
        pieces.push_back(TakeAll(fork));
    }
    return pieces;
}

inline std::vector<Bytes> SplitParcelon(int m, int n, const Bytes& input) {
    ParcelonFork fork(m, n);
    PutAll(fork, input);
    fork.Finish();
    return Pieces(fork);
}

// Random bytes with runs of escaped words, so escape symbols fall anywhere in the groups.
inline Bytes EscapeRichInput(std::mt19937& rng, std::size_t length) {
    Bytes input(length);
    for (std::size_t i = 0; i < length; ++i)
        input[i] = std::uniform_int_distribution<int>(0, 9)(rng) == 0 ? 0xFF : static_cast<byte>(rng());
    return input;
}

// The stream a ParcelonJoin with the given kernel rebuilds from the pieces, fed 3000 bytes of each
// in turn; the join must find the threshold m in their headers.
inline Bytes JoinParcelon(int m, const std::vector<Bytes>& pieces, KernelChoice kernel) {
    ParcelonJoin join(static_cast<int>(pieces.size()), nullptr, kernel);
    std::vector<std::unique_ptr<Interface>> inputs;
    for (int i = 0; i < static_cast<int>(pieces.size()); ++i) inputs.emplace_back(join.GetInterface(i));
    for (std::size_t at = 0; at < pieces[0].size(); at += 3000)
        for (std::size_t i = 0; i < pieces.size(); ++i)
            inputs[i]->PutBytes(pieces[i].data() + at, static_cast<word16>(std::min<std::size_t>(3000, pieces[i].size() - at)));
    for (auto& input : inputs) input->Finish();
    EXPECT_EQ(join.Threshold(), m);
    return TakeAll(join);
}

inline std::vector<Bytes> HexPieces(const std::vector<std::string>& texts) {
    std::vector<Bytes> pieces;
    for (const auto& t : texts) pieces.push_back(Hex(t));
    return pieces;
}

// Answers every request with the same value.
class ConstantRandomSource : public RandomSource {
public:
    explicit ConstantRandomSource(word16 value) : value(value) {}
    word16 RandomWord(word16, word16) override { return value; }

private:
    word16 value;
};

// Answers 1, 2, 3, ... and records every range asked for.
class CountingRandomSource : public RandomSource {
public:
    word16 RandomWord(word16 min, word16 max) override {
        requests.emplace_back(min, max);
        return static_cast<word16>(requests.size());
    }
    std::vector<std::pair<word16, word16>> requests;
};

// A reproducible pseudo-random source for round trips that must be replayable from a seed.
class SeededRandomSource : public RandomSource {
public:
    explicit SeededRandomSource(unsigned seed) : engine(seed) {}
    word16 RandomWord(word16 min, word16 max) override {
        return static_cast<word16>(std::uniform_int_distribution<unsigned>(min, max)(engine));
    }

private:
    std::mt19937 engine;
};

// A stream that holds what it receives (readable like a queue) and appends every call it gets to a
// borrowed log, as "<name> <call>", so tests can check calls, their order and destruction.
class RecordingStream : public BufferedTransformation {
public:
    RecordingStream(std::vector<std::string>& log, std::string name) : log(log), name(std::move(name)) {}
    ~RecordingStream() override { Record("destroyed"); }

    word32 PendingCount() const override { return held.PendingCount(); }
    void Finish() override { Record("Finish"); }
    void PutByte(byte b) override {
        Record("PutByte");
        held.PutByte(b);
    }
    void PutBytes(const byte* data, word16 length) override {
        Record("PutBytes " + std::to_string(length));
        held.PutBytes(data, length);
    }
    word16 TakeByte(byte& out) override { return held.TakeByte(out); }
    word16 TakeBytes(byte* buffer, word16 max) override { return held.TakeBytes(buffer, max); }

private:
    void Record(const std::string& call) { log.push_back(name + " " + call); }

    std::vector<std::string>& log;
    std::string name;
    ByteQueue held;
};

}  // namespace parcelon::test
