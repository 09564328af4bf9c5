// The parcelon command line: the option rules, the piece counts and the argument loop.
#pragma once

#include <cstdint>

namespace parcelon {

// The number formed by the leading decimal digits of text, saturated to 2147483647.
std::int32_t LeadingNumber(const char* text);

// An argument starting with '-' is an option. One starting with '/' is an option too, unless it
// holds a further '/' or names an existing file: then it is an absolute path.
bool IsOption(const char* argument);

struct PieceCounts {
    std::int64_t needed;
    std::int64_t total;
};

// needed = ceil((length + 10) / (pieceSize * 48 - 240)); total = needed + ceil(redundancy% of needed).
PieceCounts ComputeCounts(std::int64_t fileLength, std::int32_t pieceSize, std::int16_t redundancy);

// The whole program: banner, options, one split per file argument; returns the exit status.
int ParcelonMain(int argc, char** argv);

}  // namespace parcelon
