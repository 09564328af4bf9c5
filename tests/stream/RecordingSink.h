// SPDX-License-Identifier: MIT
// RecordingSink: a test sink that logs every call it receives into a log its test owns.
#pragma once

#include <string>
#include <vector>

#include "parcelon/stream/Filter.h"

namespace parcelon::testutil {

// What a RecordingSink saw. The test owns the log, so it can be read after the chain that owned
// the sink has deleted it.
struct SinkLog {
    std::vector<std::string> calls;  // "PutByte", "PutBytes <length>", "Finish", in order
    std::vector<byte> bytes;         // every byte put, in order
    int destroyed = 0;

    std::string Text() const { return std::string(bytes.begin(), bytes.end()); }
    int Count(const std::string& call) const {
        int n = 0;
        for (const auto& c : calls) n += c == call;
        return n;
    }
};

// A sink that records into a borrowed SinkLog; it holds no output.
class RecordingSink : public Sink {
public:
    explicit RecordingSink(SinkLog& log) : log(&log) {}
    ~RecordingSink() override { ++log->destroyed; }

    void PutByte(byte b) override {
        log->calls.push_back("PutByte");
        log->bytes.push_back(b);
    }
    void PutBytes(const byte* data, word16 length) override {
        log->calls.push_back("PutBytes " + std::to_string(length));
        log->bytes.insert(log->bytes.end(), data, data + length);
    }
    void Finish() override {
        log->calls.push_back("Finish");
        Sink::Finish();
    }

private:
    SinkLog* log;
};

// Everything the output face of a chain delivers, taken out through its head.
inline std::string TakeAll(BufferedTransformation& head) {
    std::string out;
    byte buf[256];
    for (word16 n; (n = head.TakeBytes(buf, sizeof buf)) != 0;) out.append(buf, buf + n);
    return out;
}

inline std::vector<byte> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

}  // namespace parcelon::testutil
