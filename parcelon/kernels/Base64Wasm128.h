// SPDX-License-Identifier: MIT
// The Base64 line decoders by 128-bit WebAssembly SIMD, with the inputs and results of their scalar
// twins in Base64Scalar.h (kernels/KernelTable.h says what each does).
#pragma once

#include <cstddef>

#include "parcelon/share/Misc.h"

namespace parcelon::kernels {

#if defined(__wasm_simd128__)
// A line's 72 characters are checked and turned into their values 16 at a time; only a line found
// whole is stored, and a line that is not is handed to the scalar twin, which writes what it writes.
std::size_t DecodeBase64LinesWasm128(const byte* in, std::size_t lines, byte* out);
std::size_t DecodeBase64TextLinesWasm128(const byte* in, std::size_t length, std::size_t lines, byte* out, std::size_t& consumed);
#endif

}  // namespace parcelon::kernels
