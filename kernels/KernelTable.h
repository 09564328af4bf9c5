// KernelTable: the kernels that a KernelChoice reaches, one table of function pointers per choice.
#pragma once

#include <cstddef>

#include "share/KernelChoice.h"
#include "share/Misc.h"

namespace parcelon {

struct LineEndsStored {
    std::size_t consumed;  // bytes of the input translated
    std::size_t stored;    // bytes written to the output
};

// One entry per kernel, named for its shape; codec/Base64Kernels.h, codec/CRC32.h and
// app/LineEndKernels.h say what each does. Every entry of the fast table gives the bytes of the
// same entry of the scalar table.
struct KernelTable {
    // Base64 over whole groups of 3 bytes / 4 characters and whole lines of 54 bytes / 72 characters.
    void (*encodeBase64Groups)(const byte* in, std::size_t groups, byte* out);
    void (*encodeBase64Lines)(const byte* in, std::size_t lines, byte* out);
    std::size_t (*decodeBase64Groups)(const byte* in, std::size_t groups, byte* out);
    std::size_t (*decodeBase64Lines)(const byte* in, std::size_t lines, byte* out);
    std::size_t (*base64AlphabetRun)(const byte* in, std::size_t length);
    std::size_t (*gatherBase64Lines)(const byte* in, std::size_t length, std::size_t lines, byte* out, std::size_t& consumed);
    std::size_t (*decodeBase64TextLines)(const byte* in, std::size_t length, std::size_t lines, byte* out, std::size_t& consumed);
    // The CRC-32 register after length more bytes.
    word32 (*crc32Register)(word32 r, const byte* data, std::size_t length);
    // Text stored with every LF as CR LF.
    LineEndsStored (*storeLineEnds)(const byte* in, std::size_t length, byte* out, std::size_t room);
};

// Scalar: the portable twins. Avx2: the fastest kernels this processor runs (the AVX2 and PCLMULQDQ
// ones on an x86 processor that has them, the scalar twins everywhere else), found at the first
// call; safe to call from several threads at once.
const KernelTable& Kernels(KernelChoice choice);

}  // namespace parcelon
