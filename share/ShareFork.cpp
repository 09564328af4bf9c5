// ShareFork and ParcelonFork: the symbol stream and the two ways of spreading it over the pieces.
#include "share/ShareFork.h"

#include <immintrin.h>

#include <algorithm>
#include <vector>

#include "share/SecShare.h"
#include "share/WordLanes.h"

namespace parcelon {

ShareFork::ShareFork(RandomSource& random, int m, int n, BufferedTransformation* const* outputs)
    : Fork(n, outputs), random(&random), threshold(static_cast<std::int16_t>(m)) {
    WriteStreamHeaders();
}

ShareFork::ShareFork(RandomSource& random, int m, int n)
    : Fork(n), random(&random), threshold(static_cast<std::int16_t>(m)) {
    WriteStreamHeaders();
}

// Leaves random null. ShareFork::ProcessSymbol dereferences it, so a class built through this
// constructor or the next must bring its own ProcessSymbol, as ParcelonFork does.
ShareFork::ShareFork(int m, int n, BufferedTransformation* const* outputs)
    : Fork(n, outputs), random(nullptr), threshold(static_cast<std::int16_t>(m)) {
    WriteStreamHeaders();
}

ShareFork::ShareFork(int m, int n) : Fork(n), random(nullptr), threshold(static_cast<std::int16_t>(m)) {
    WriteStreamHeaders();
}

// Writes the threshold and then the position, in the order ShareJoin::ReadHeader takes them.
// Positions run from 1 because in a ShareFork stream the value at x = 0 is the symbol itself. With
// m = 3, output 0 begins 00 03 00 01.
void ShareFork::WriteStreamHeaders() {
    for (int i = 0; i < OutputCount(); ++i) {
        Output(i).PutWord(static_cast<word16>(threshold), true);
        Output(i).PutWord(static_cast<word16>(i + 1), true);
    }
}

void ShareFork::PutByte(byte b) {
    if (havePending) PutDataWord(static_cast<word16>(pendingByte << 8 | b));
    else pendingByte = b;
    havePending = !havePending;
}

void ShareFork::PutBytes(const byte* data, word16 length) {
    const byte* const end = data + length;
    if (havePending && data != end) {
        PutDataWord(static_cast<word16>(pendingByte << 8 | *data++));
        havePending = false;
    }
    for (; end - data >= 2; data += 2) PutDataWord(static_cast<word16>(data[0] << 8 | data[1]));
    if (data != end) {
        pendingByte = *data;
        havePending = true;
    }
}

namespace {

// Byte pairs into words, first byte high, 16 at a time while none of them is 65520 or more; returns
// the number of pairs converted.
__attribute__((target("avx2"))) std::size_t PlainWordsAvx2(const byte* data, std::size_t pairs, word16* out) {
    const __m256i escape = _mm256_set1_epi16(static_cast<short>(ShareFork::ESCAPE_SYMBOL));
    std::size_t p = 0;
    for (; p + 16 <= pairs; p += 16) {
        const __m256i words = LoadHighFirstWords(data + 2 * p);
        // AVX2 compares 16-bit lanes for order only as signed numbers, so the unsigned test asks
        // whether the maximum with 65520 leaves the word unchanged: 65530 stays and matches, 100
        // becomes 65520 and does not.
        const __m256i escaped = _mm256_cmpeq_epi16(_mm256_max_epu16(words, escape), words);  // word >= 65520
        if (!_mm256_testz_si256(escaped, escaped)) break;
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + p), words);
    }
    return p;
}

// Words as bytes, high byte first, 16 at a time; returns the number of words converted.
__attribute__((target("avx2"))) std::size_t HighFirstBytesAvx2(const word16* words, std::size_t count, byte* out) {
    std::size_t k = 0;
    for (; k + 16 <= count; k += 16)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * k),
                            SwapWordBytes(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(words + k))));
    return k;
}

// (v + b) mod p for v, b in 0..p-1: v + b when v < p - b, else v - (p - b), which cannot wrap.
__attribute__((target("avx2"), always_inline)) inline __m256i AddMod(__m256i v, __m256i b, __m256i pMinusB) {
    // With p = 7, b = 4 and v = 5, p - b is 3, so the lane wraps and gives 5 - 3 = 2. For b = 0
    // the limit is p, which v never reaches.
    const __m256i wraps = _mm256_cmpeq_epi16(_mm256_max_epu16(v, pMinusB), v);  // v >= p - b
    return _mm256_blendv_epi8(_mm256_add_epi16(v, b), _mm256_sub_epi16(v, pMinusB), wraps);
}

// Groups of two symbols (a, b) give the line a + b x, whose values at x = 1, 2, ... follow by adding
// b each time: output i's value for group g, high byte first, at out + i * rowStride + 2g, for the
// first groups / 16 * 16 groups; returns their number.
__attribute__((target("avx2"))) std::size_t EvaluateLinesAvx2(const word16* symbols, std::size_t groups, int outputs, byte* out,
                                                             std::size_t rowStride) {
    // Each 32-bit lane holds one group, a in the low half and b in the high half: the mask yields
    // a, the shift by 16 yields b. Both fit 16 bits, so packus does not saturate them.
    const __m256i low = _mm256_set1_epi32(0xFFFF);
    const __m256i prime = _mm256_set1_epi16(static_cast<short>(PRIME));
    std::size_t g = 0;
    for (; g + 16 <= groups; g += 16) {
        const __m256i x0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(symbols + 2 * g));
        const __m256i x1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(symbols + 2 * g + 16));
        // packus works within each 128-bit half, so the groups come out as [0..3, 8..11 | 4..7, 12..15].
        const __m256i a = _mm256_permute4x64_epi64(
            _mm256_packus_epi32(_mm256_and_si256(x0, low), _mm256_and_si256(x1, low)), 0xD8);
        const __m256i b = _mm256_permute4x64_epi64(_mm256_packus_epi32(_mm256_srli_epi32(x0, 16), _mm256_srli_epi32(x1, 16)), 0xD8);
        const __m256i pMinusB = _mm256_sub_epi16(prime, b);
        // Starts at x = 0, so b is added before each store: a = 5 and b = 3 give the outputs 8,
        // 11, 14.
        __m256i v = a;
        byte* row = out + 2 * g;
        for (int i = 0; i < outputs; ++i, row += rowStride) {
            v = AddMod(v, b, pMinusB);  // the value at x = i + 1
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(row), SwapWordBytes(v));
        }
    }
    return g;
}

}  // namespace

// The caller must give out room for length + 1 symbols: a held byte and the new ones make at most
// (length + 1) / 2 words, and an escaped word takes two symbols. An odd last byte stays in
// pendingByte for the next call or EndInput.
std::size_t ShareFork::MakeSymbols(const byte* data, std::size_t length, word16* out, KernelChoice kernel) {
    word16* const first = out;
    const byte* const end = data + length;
    auto put = [&out](word16 word) {
        if (word >= ESCAPE_SYMBOL) {
            *out++ = ESCAPE_SYMBOL;
            *out++ = static_cast<word16>(word - ESCAPE_SYMBOL);
        } else {
            *out++ = word;
        }
    };
    if (havePending && data != end) {
        put(static_cast<word16>(pendingByte << 8 | *data++));
        havePending = false;
    }
    const bool fast = kernel == KernelChoice::Avx2 && Avx2Supported();
    for (;;) {
        if (fast) {
            // Stops before the first block with a word to escape; the loop below takes that block
            // singly, and the next round tries the fast way again.
            const std::size_t pairs = PlainWordsAvx2(data, static_cast<std::size_t>(end - data) / 2, out);
            data += 2 * pairs;
            out += pairs;
        }
        // Up to 16 pairs one by one: a block with an escaped word, or the last pairs.
        const byte* const stop = data + 2 * std::min<std::size_t>(16, static_cast<std::size_t>(end - data) / 2);
        if (stop == data) break;
        for (; data != stop; data += 2) put(static_cast<word16>(data[0] << 8 | data[1]));
    }
    if (data != end) {
        pendingByte = *data;
        havePending = true;
    }
    return static_cast<std::size_t>(out - first);
}

void ShareFork::PutDataWord(word16 word) {
    // 65520 itself marks an escape, so it and the words above it go out as two symbols: 65535
    // becomes 65520, 15 and 65520 becomes 65520, 0.
    if (word >= ESCAPE_SYMBOL) {
        ProcessSymbol(ESCAPE_SYMBOL);
        ProcessSymbol(static_cast<word16>(word - ESCAPE_SYMBOL));  // 0..15
    } else {
        ProcessSymbol(word);
    }
}

void ShareFork::EndInput() {
    // Goes straight to ProcessSymbol, as PutDataWord would escape the marker itself. The symbol
    // after it is none of 0..15, which tells the end from an escaped word, and it carries the odd
    // last byte if one is held.
    ProcessSymbol(ESCAPE_SYMBOL);
    ProcessSymbol(havePending ? static_cast<word16>(ODD_END_SYMBOL + pendingByte) : EVEN_END_SYMBOL);
}

void ShareFork::ProcessSymbol(word16 symbol) {
    // Each symbol gets its own polynomial and is its constant term, which ShareJoin gets back by
    // interpolating at 0. The degree is threshold - 1, so threshold values determine it; with a
    // threshold of 1 every output gets the symbol itself.
    const Polynomial share(*random, threshold - 1, symbol);
    for (int i = 0; i < OutputCount(); ++i)
        Output(i).PutWord(share.Evaluate(static_cast<std::int16_t>(i + 1)), true);
}

// The m symbols of a group are themselves the coefficients of a polynomial of degree m - 1, so no
// random source is needed and each output gets one word for every m symbols.
ParcelonFork::ParcelonFork(int m, int n, BufferedTransformation* const* outputs, KernelChoice kernel)
    : ShareFork(m, n, outputs), group(m - 1) {
    SetUpBatches(kernel);
}

ParcelonFork::ParcelonFork(int m, int n, KernelChoice kernel) : ShareFork(m, n), group(m - 1) { SetUpBatches(kernel); }

ParcelonFork::~ParcelonFork() = default;

void ParcelonFork::SetUpBatches(KernelChoice kernel) {
    const int m = Threshold(), n = OutputCount();
    // Without powers, PutBytes falls back to the path that takes one symbol at a time through
    // ProcessSymbol.
    if (!FieldMatrix::Fits(n, m)) return;
    powers = std::make_unique<FieldMatrix>(n, m, kernel);
    std::vector<word32> row(static_cast<std::size_t>(m));
    // Row i holds the powers 1, x, x^2, ... of x = i + 1, so its product with a group is the
    // group's polynomial at x: for m = 3 and x = 2, the row 1, 2, 4 turns (5, 1, 2) into 5 + 2 + 8
    // = 15.
    for (int i = 0; i < n; ++i) {
        VandermondeRow(static_cast<word32>(i + 1), m, row.data());  // the values at x = i + 1
        for (int j = 0; j < m; ++j) powers->Set(i, j, static_cast<word16>(row[static_cast<std::size_t>(j)]));
    }
    // MakeSymbols may write one symbol for each byte of a slice and one more for a held byte,
    // after up to m - 1 symbols carried over.
    const std::size_t slots = static_cast<std::size_t>(m) - 1 + INPUT_SLICE + 1;  // partial group and one slice
    const std::size_t groups = slots / static_cast<std::size_t>(m);
    symbols = std::make_unique<SecBlock<word16>>(slots);
    values = std::make_unique<SecBlock<word16>>(groups * static_cast<std::size_t>(n));
    words = std::make_unique<SecBlock<byte>>(2 * groups);
}

void ParcelonFork::PutBytes(const byte* data, word16 length) {
    if (!powers) {
        ShareFork::PutBytes(data, length);
        return;
    }
    const std::size_t m = static_cast<std::size_t>(Threshold());
    word16* const s = symbols->data();
    for (std::size_t remaining = length; remaining != 0;) {
        const std::size_t slice = std::min(remaining, INPUT_SLICE);
        // The carried symbols go in front of the new ones so that the first group starts at s[0].
        // With m = 3, two carried and five new symbols make 7: two groups go out and one symbol
        // stays.
        std::size_t count = static_cast<std::size_t>(groupCount);
        for (std::size_t j = 0; j < count; ++j) s[j] = group.Coefficient(static_cast<int>(j));
        count += MakeSymbols(data, slice, s + count, powers->Kernel());
        const std::size_t groups = count / m;
        EmitGroups(s, groups);
        groupCount = static_cast<std::int16_t>(count - groups * m);
        // Back into group, where ProcessSymbol goes on from groupCount if a single byte or the end
        // comes next.
        for (int j = 0; j < groupCount; ++j) group.SetCoefficient(j, s[groups * m + static_cast<std::size_t>(j)]);
        data += slice;
        remaining -= slice;
    }
}

void ParcelonFork::EmitGroups(const word16* groupSymbols, std::size_t groups) {
    if (groups == 0) return;
    if (Threshold() == 2 && powers->Kernel() == KernelChoice::Avx2) {
        EmitLines(groupSymbols, groups);
        return;
    }
    word16* const v = values->data();
    // Symbol j of group g is read at g * m + j, and output i's value for that group is written at
    // i * groups + g, so each output's values lie together.
    powers->Apply(groupSymbols, {Threshold() * std::size_t{1}, 1}, groups, v, {1, groups});
    byte* const w = words->data();
    const bool fast = powers->Kernel() == KernelChoice::Avx2;
    for (int i = 0; i < OutputCount(); ++i) {
        const word16* row = v + static_cast<std::size_t>(i) * groups;
        for (std::size_t g = fast ? HighFirstBytesAvx2(row, groups, w) : 0; g < groups; ++g) {
            w[2 * g] = static_cast<byte>(row[g] >> 8);  // high byte first
            w[2 * g + 1] = static_cast<byte>(row[g]);
        }
        PutValues(i, w, groups);
    }
}

void ParcelonFork::PutValues(int i, const byte* bytes, std::size_t groups) {
    // PutBytes takes a 16-bit length, so long rows go out in pieces, and 2 * GROUPS_PER_PUT must
    // fit a word16.
    for (std::size_t at = 0; at < groups; at += GROUPS_PER_PUT)
        Output(i).PutBytes(bytes + 2 * at, static_cast<word16>(2 * std::min(GROUPS_PER_PUT, groups - at)));
}

void ParcelonFork::EmitLines(const word16* groupSymbols, std::size_t groups) {
    byte* const rows = reinterpret_cast<byte*>(values->data());  // output i's bytes from rows + 2 * groups * i
    const std::size_t rowStride = 2 * groups;
    const std::size_t done = EvaluateLinesAvx2(groupSymbols, groups, OutputCount(), rows, rowStride);
    for (std::size_t g = done; g < groups; ++g) {
        const word32 a = groupSymbols[2 * g], b = groupSymbols[2 * g + 1];
        word32 value = a;
        for (int i = 0; i < OutputCount(); ++i) {
            value = (value + b) % PRIME;  // a + (i + 1) b
            rows[i * rowStride + 2 * g] = static_cast<byte>(value >> 8);
            rows[i * rowStride + 2 * g + 1] = static_cast<byte>(value);
        }
    }
    for (int i = 0; i < OutputCount(); ++i) PutValues(i, rows + i * rowStride, groups);
}

void ParcelonFork::EndInput() {
    // The end marker can leave a group partly filled, and only full groups are sent, so zeros fill
    // it: two of them when m = 5 and 3 symbols are held. The join ignores symbols after the end.
    ShareFork::EndInput();
    while (groupCount != 0) ProcessSymbol(0);
}

void ParcelonFork::ProcessSymbol(word16 symbol) {
    group.SetCoefficient(groupCount++, symbol);
    if (groupCount < Threshold()) return;
    for (int i = 0; i < OutputCount(); ++i)
        Output(i).PutWord(group.Evaluate(static_cast<std::int16_t>(i + 1)), true);
    groupCount = 0;
}

}  // namespace parcelon
