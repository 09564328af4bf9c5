// SPDX-License-Identifier: MIT
// SymbolDecoder: escape pairs, the end marker and runs of data words.
#include "parcelon/share/SymbolDecoder.h"

#include <algorithm>

#include "parcelon/kernels/KernelTable.h"
#include "parcelon/share/ShareFork.h"

namespace parcelon {
// Bytes are rebuilt with two flags kept between calls: an escape awaiting its partner, and the end
// reached. The block form hands escapes and their partners to the single-symbol form and converts
// the runs between them in bulk, so a pair may straddle two calls.
SymbolDecoder::SymbolDecoder() : symbolBytes(SYMBOL_BYTES) {}

void SymbolDecoder::Put(word16 symbol, BufferedTransformation& out) {
    if (finished) return;
    if (symbol == ShareFork::ESCAPE_SYMBOL) {
        // A second escape in a row lands here too and leaves the flag set, so the pair stays open.
        escapePending = true;
        return;
    }
    if (escapePending) {
        if (symbol == ShareFork::EVEN_END_SYMBOL) {
            finished = true;
            return;
        }
        if (symbol >= ShareFork::ODD_END_SYMBOL) {
            out.PutByte(static_cast<byte>(symbol));  // the odd last byte is the low eight bits
            finished = true;
            return;
        }
        symbol = static_cast<word16>(symbol + ShareFork::ESCAPE_SYMBOL);  // 0..15 stand for 65520..65535
        escapePending = false;
    }
    out.PutWord(symbol, true);
}

void SymbolDecoder::Put(const word16* symbols, std::size_t count, BufferedTransformation& out, KernelChoice kernel) {
    const KernelTable& table = Kernels(kernel);
    const std::size_t OUT_WORDS = symbolBytes.Size() / 2;
    byte* const bytes = symbolBytes.data();  // the words of a run of data symbols, high byte first
    for (std::size_t k = 0; k < count && !finished;) {
        if (escapePending || symbols[k] == ShareFork::ESCAPE_SYMBOL) {
            Put(symbols[k++], out);
            continue;
        }
        const word16* const first = symbols + k;
        const std::size_t most = std::min(OUT_WORDS, count - k);
        const std::size_t plain = table.plainSymbolsHighFirst(first, most, bytes);
        // The kernel may stop before the escape: with plain 8 and the escape at index 11, run is
        // 11 and words 8 to 10 go to byte 16 onward. As first[0] is no escape, run is at least 1
        // and the loop advances.
        const std::size_t run =
            plain + static_cast<std::size_t>(std::find(first + plain, first + most, ShareFork::ESCAPE_SYMBOL) - (first + plain));
        table.bytesHighFirst(first + plain, run - plain, bytes + 2 * plain);
        // At most 2048 words make 4096 bytes, which fits the word16 length.
        out.PutBytes(bytes, static_cast<word16>(2 * run));
        k += run;
    }
}

}  // namespace parcelon
