// SymbolDecoder: escape pairs, the end marker and runs of data words.
#include "share/SymbolDecoder.h"

#include <immintrin.h>

#include <algorithm>

#include "share/ShareFork.h"
#include "share/WordLanes.h"

namespace parcelon {
namespace {

// Symbols as high-first bytes, 16 at a time, up to the first block that holds an escape symbol;
// returns the number of symbols written.
__attribute__((target("avx2"))) std::size_t PlainSymbolsAvx2(const word16* symbols, std::size_t count, byte* out) {
    const __m256i escape = _mm256_set1_epi16(static_cast<short>(ShareFork::ESCAPE_SYMBOL));
    std::size_t k = 0;
    for (; k + 16 <= count; k += 16) {
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(symbols + k));
        const __m256i escaped = _mm256_cmpeq_epi16(s, escape);
        if (!_mm256_testz_si256(escaped, escaped)) break;
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * k), SwapWordBytes(s));
    }
    return k;
}

}  // namespace

SymbolDecoder::SymbolDecoder() : symbolBytes(SYMBOL_BYTES) {}

void SymbolDecoder::Put(word16 symbol, BufferedTransformation& out) {
    // Symbols after the end marker are ignored, such as the zeros with which a ParcelonFork
    // completes its last group.
    if (finished) return;
    if (symbol == ShareFork::ESCAPE_SYMBOL) {
        // Nothing is written yet: the meaning depends on the next symbol, which may come in a
        // later call.
        escapePending = true;
        return;
    }
    if (escapePending) {
        if (symbol == ShareFork::EVEN_END_SYMBOL) {
            finished = true;
            return;
        }
        if (symbol >= ShareFork::ODD_END_SYMBOL) {
            // 32768 is a multiple of 256, so the cast leaves just the byte: 32833 gives 65.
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
    const bool fast = kernel == KernelChoice::Avx2 && Avx2Supported();
    const std::size_t OUT_WORDS = symbolBytes.Size() / 2;
    byte* const bytes = symbolBytes.data();  // the words of a run of data symbols, high byte first
    for (std::size_t k = 0; k < count && !finished;) {
        if (escapePending || symbols[k] == ShareFork::ESCAPE_SYMBOL) {
            Put(symbols[k++], out);
            continue;
        }
        const word16* const first = symbols + k;
        const std::size_t most = std::min(OUT_WORDS, count - k);
        const std::size_t plain = fast ? PlainSymbolsAvx2(first, most, bytes) : 0;
        const std::size_t run =
            plain + static_cast<std::size_t>(std::find(first + plain, first + most, ShareFork::ESCAPE_SYMBOL) - (first + plain));
        for (std::size_t j = plain; j < run; ++j) {
            bytes[2 * j] = static_cast<byte>(first[j] >> 8);
            bytes[2 * j + 1] = static_cast<byte>(first[j]);
        }
        out.PutBytes(bytes, static_cast<word16>(2 * run));
        k += run;
    }
}

}  // namespace parcelon
