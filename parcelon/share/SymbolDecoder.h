// SPDX-License-Identifier: MIT
// SymbolDecoder: the symbol stream of a ShareFork turned back into bytes, with its escape pairs and
// its end marker.
#pragma once

#include <cstddef>

#include "parcelon/kernels/KernelChoice.h"
#include "parcelon/share/Misc.h"
#include "parcelon/stream/BufferedTransformation.h"

namespace parcelon {

// Decodes the symbols that ShareFork makes from bytes: a data word becomes two bytes (high first),
// the escape symbol 65520 and s stand for the word 65520 + s (s below 16), the escape symbol and
// 32767 end an even stream and the escape symbol and 32768 + b end an odd one with byte b. Nothing is
// written after the end marker. Used by ShareJoin behind its interpolation and by the correcting
// rebuild, whose decoded rows are symbols already. Owns a scratch block for the bytes of one call;
// the output is borrowed per call, so a join may swap its attachment between calls.
class SymbolDecoder {
public:
    SymbolDecoder();

    // Decodes one symbol to out.
    void Put(word16 symbol, BufferedTransformation& out);
    // Decodes the symbols in order as Put does and passes their bytes on in blocks. The kernel only
    // changes the speed.
    void Put(const word16* symbols, std::size_t count, BufferedTransformation& out, KernelChoice kernel = KernelChoice::Scalar);

    // Whether the end marker has been read: until then the output may lack its end.
    bool Complete() const { return finished; }

private:
    static constexpr std::size_t SYMBOL_BYTES = 4096;

    bool escapePending = false;
    bool finished = false;
    SecBlock<byte> symbolBytes;  // the bytes of the current call's run of data symbols
};

}  // namespace parcelon
