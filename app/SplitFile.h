// The dispersal run: one input file becomes `total` piece files, any `needed` of which rebuild it.
#pragma once

#include <cstdint>

namespace parcelon {

// Writes the piece files of fileName into the current directory, with progress on standard output
// and one line on standard error for each failure. Returns normally after every file error; only an
// out-of-memory condition leaves by an exception.
void SplitFile(std::int64_t total, std::int64_t needed, const char* fileName);

}  // namespace parcelon
