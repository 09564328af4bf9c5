// SPDX-License-Identifier: MIT
// ShareFork and ParcelonFork: the symbol stream and the two ways of spreading it over the pieces.
#include "parcelon/share/ShareFork.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "parcelon/kernels/KernelTable.h"
#include "parcelon/share/FieldMatrix.h"
#include "parcelon/share/SecShare.h"
#include "parcelon/share/Workers.h"

namespace parcelon {

ShareFork::ShareFork(RandomSource& random, int m, int n, BufferedTransformation* const* outputs)
    : Fork(n, outputs), random(&random), threshold(static_cast<std::int16_t>(m)) {
    CheckThreshold(m, "ShareFork");
    WriteStreamHeaders();
}

ShareFork::ShareFork(RandomSource& random, int m, int n)
    : Fork(n), random(&random), threshold(static_cast<std::int16_t>(m)) {
    CheckThreshold(m, "ShareFork");
    WriteStreamHeaders();
}

ShareFork::ShareFork(int m, int n, BufferedTransformation* const* outputs, ThreadOptions threads)
    : Fork(n, outputs, threads), random(nullptr), threshold(static_cast<std::int16_t>(m)) {
    CheckThreshold(m, "ParcelonFork");
    WriteStreamHeaders();
}

ShareFork::ShareFork(int m, int n, ThreadOptions threads) : Fork(n, threads), random(nullptr), threshold(static_cast<std::int16_t>(m)) {
    CheckThreshold(m, "ParcelonFork");
    WriteStreamHeaders();
}

// Checked once the base has taken over the outputs, so that a refused fork deletes them as promised.
void ShareFork::CheckThreshold(int m, const char* call) const {
    RequireInRange(m, 1, OutputCount(), call, "m (pieces needed, at most n)");
}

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

// The symbols of one data word at out: the word, or the escape symbol and word - 65520. Returns the
// place after them.
word16* PutSymbolsOf(word16 word, word16* out) {
    if (word < ShareFork::ESCAPE_SYMBOL) {
        *out++ = word;
    } else {
        *out++ = ShareFork::ESCAPE_SYMBOL;
        *out++ = static_cast<word16>(word - ShareFork::ESCAPE_SYMBOL);
    }
    return out;
}

// The symbols of `pairs` whole data words, high byte first, into out; returns their number.
std::size_t SymbolsOfWords(const byte* data, std::size_t pairs, word16* out, const KernelTable& table) {
    word16* const first = out;
    const byte* const end = data + 2 * pairs;
    for (;;) {
        const std::size_t plain = table.plainWordsHighFirst(data, static_cast<std::size_t>(end - data) / 2, out);
        data += 2 * plain;
        out += plain;
        // Up to 16 pairs one by one: a block with an escaped word, or the last pairs.
        const byte* const stop = data + 2 * std::min<std::size_t>(16, static_cast<std::size_t>(end - data) / 2);
        if (stop == data) break;
        for (; data != stop; data += 2) out = PutSymbolsOf(static_cast<word16>(data[0] << 8 | data[1]), out);
    }
    return static_cast<std::size_t>(out - first);
}

// The data words among `pairs` that are escaped, each of which makes two symbols. A word is
// escaped when its high byte is 0xFF and its low byte 0xF0 or more, that is when the two bytes as
// they lie in memory have every bit of FF F0 set: (v & 0xF0FF) == 0xF0FF for a little-endian load
// v. The counts go into 16 bits, a block of at most 65535 words at a time, so that the compiler
// compares whole vectors of words; a count in 64 bits had every word widened first.
std::size_t EscapedWords(const byte* data, std::size_t pairs) {
    constexpr word16 MASK = std::endian::native == std::endian::little ? 0xF0FF : 0xFFF0;
    constexpr std::size_t BLOCK = 0xFFFF;
    std::size_t escaped = 0;
    for (std::size_t first = 0; first < pairs; first += BLOCK) {
        const std::size_t count = std::min(BLOCK, pairs - first);
        const byte* const block = data + 2 * first;
        word16 inBlock = 0;
        for (std::size_t k = 0; k < count; ++k) {
            word16 value;
            std::memcpy(&value, block + 2 * k, sizeof value);
            inBlock = static_cast<word16>(inBlock + ((value & MASK) == MASK));
        }
        escaped += inBlock;
    }
    return escaped;
}

}  // namespace

std::size_t ShareFork::MakeSymbols(const byte* data, std::size_t length, word16* out, KernelChoice kernel) {
    word16* const first = out;
    const byte* const end = data + length;
    if (havePending && data != end) {
        out = PutSymbolsOf(static_cast<word16>(pendingByte << 8 | *data++), out);
        havePending = false;
    }
    const KernelTable& table = Kernels(kernel);
    const std::size_t pairs = static_cast<std::size_t>(end - data) / 2;
    // The escapes make every word's place depend on all the words before it, so on a pool the
    // words are taken in chunks: each chunk counts its escaped words first, which gives every
    // chunk the place of its first symbol, and then makes its symbols there.
    WorkerPool* const pool = pairs >= PARALLEL_SYMBOL_PAIRS ? Pool() : nullptr;
    if (!pool) {
        out += SymbolsOfWords(data, pairs, out, table);
    } else {
        const std::size_t chunks = std::min(static_cast<std::size_t>(pool->Size()), pairs / (PARALLEL_SYMBOL_PAIRS / 4));
        std::vector<std::size_t> places(chunks + 1, 0);
        const auto chunkStart = [&](std::size_t c) { return pairs * c / chunks; };
        pool->Run(static_cast<int>(chunks), [&](int c) {
            const std::size_t from = chunkStart(static_cast<std::size_t>(c)), to = chunkStart(static_cast<std::size_t>(c) + 1);
            places[static_cast<std::size_t>(c) + 1] = to - from + EscapedWords(data + 2 * from, to - from);
        });
        for (std::size_t c = 0; c < chunks; ++c) places[c + 1] += places[c];
        pool->Run(static_cast<int>(chunks), [&](int c) {
            const std::size_t from = chunkStart(static_cast<std::size_t>(c)), to = chunkStart(static_cast<std::size_t>(c) + 1);
            SymbolsOfWords(data + 2 * from, to - from, out + places[static_cast<std::size_t>(c)], table);
        });
        out += places[chunks];
    }
    data += 2 * pairs;
    if (data != end) {
        pendingByte = *data;
        havePending = true;
    }
    return static_cast<std::size_t>(out - first);
}

void ShareFork::PutDataWord(word16 word) {
    if (word >= ESCAPE_SYMBOL) {
        ProcessSymbol(ESCAPE_SYMBOL);
        ProcessSymbol(static_cast<word16>(word - ESCAPE_SYMBOL));  // 0..15
    } else {
        ProcessSymbol(word);
    }
}

void ShareFork::EndInput() {
    ProcessSymbol(ESCAPE_SYMBOL);
    ProcessSymbol(EndSymbol());
}

word16 ShareFork::EndSymbol() const {
    return havePending ? static_cast<word16>(ODD_END_SYMBOL + pendingByte) : EVEN_END_SYMBOL;
}

void ShareFork::ProcessSymbol(word16 symbol) {
    const Polynomial share(*random, threshold - 1, symbol);
    for (int i = 0; i < OutputCount(); ++i)
        Output(i).PutWord(share.Evaluate(static_cast<std::int16_t>(i + 1)), true);
}

ParcelonFork::ParcelonFork(int m, int n, BufferedTransformation* const* outputs, KernelChoice kernel, ThreadOptions threads)
    : ShareFork(m, n, outputs, threads), group(m - 1) {
    SetUpBatches(kernel);
}

ParcelonFork::ParcelonFork(int m, int n, KernelChoice kernel, ThreadOptions threads)
    : ShareFork(m, n, threads), group(m - 1) {
    SetUpBatches(kernel);
}

ParcelonFork::~ParcelonFork() = default;

void ParcelonFork::SetUpBatches(KernelChoice kernel) {
    const int m = Threshold(), n = OutputCount();
    if (!FieldMatrix::Fits(n, m)) return;
    powers = std::make_unique<FieldMatrix>(n, m, kernel);
    // Row i holds the powers of x = i + 1, so that its product with a group's coefficients is the
    // group's value at i + 1. At 666/999 the rows take some 10 ms on one thread, a twentieth of the
    // whole split on many, so a large matrix is filled on the pool.
    const auto fill = [&](int first, int last) {
        std::vector<word32> row(static_cast<std::size_t>(m));
        for (int i = first; i < last; ++i) {
            VandermondeRow(static_cast<word32>(i + 1), m, row.data());
            powers->SetRow(i, row);
        }
    };
    WorkerPool* const pool = static_cast<std::size_t>(n) * static_cast<std::size_t>(m) >= PARALLEL_SETUP ? Pool() : nullptr;
    if (pool) {
        const int ranges = std::min(n, pool->Size());
        pool->Run(ranges, [&](int k) { fill(n * k / ranges, n * (k + 1) / ranges); });
    } else {
        fill(0, n);
    }
    // Whole blocks of 16 groups, and two of them at least, so that a batch that leaves the rest of
    // a block to the next still takes a block.
    const std::size_t groups = std::max<std::size_t>(VALUE_BUDGET / static_cast<std::size_t>(n) / 16 * 16, 32);
    batchSymbols = static_cast<std::size_t>(m) * groups;
}

word16* ParcelonFork::SymbolRoom(std::size_t length) {
    // A byte gives at most one symbol and a pending odd byte one more.
    const std::size_t wanted = std::min(batchSymbols, static_cast<std::size_t>(Threshold()) + length);
    if (!symbols || symbols->Size() < wanted) symbols = std::make_unique<SecBlock<word16>>(wanted);
    return symbols->data();
}

word16* ParcelonFork::ValueRoom(std::size_t groups) {
    const std::size_t wanted = groups * static_cast<std::size_t>(OutputCount());
    if (!values || values->Size() < wanted) values = std::make_unique<SecBlock<word16>>(wanted);
    return values->data();
}

std::size_t ParcelonFork::FillSymbols(std::span<const byte>& data, word16* room, std::size_t count) {
    // step bytes give at most step + 1 symbols. Every step fills about half the room that is left,
    // so the steps stop once less than a block of groups would fit.
    const std::size_t capacity = symbols->Size();
    const std::size_t stop = 16 * static_cast<std::size_t>(Threshold());
    while (!data.empty()) {
        const std::size_t left = capacity - count;
        if (data.size() >= left && left <= stop) break;
        const std::size_t step = std::min(data.size(), left - 1);
        count += MakeSymbols(data.data(), step, room + count, powers->Kernel());
        data = data.subspan(step);
    }
    return count;
}

void ParcelonFork::PutBytes(const byte* data, word16 length) { PutSpan({data, length}); }

void ParcelonFork::PutSpan(std::span<const byte> data) {
    if (!powers) {
        for (std::size_t at = 0; at < data.size(); at += 65535)
            ShareFork::PutBytes(data.data() + at, static_cast<word16>(std::min<std::size_t>(65535, data.size() - at)));
        return;
    }
    if (data.empty()) return;
    const std::size_t m = static_cast<std::size_t>(Threshold());
    word16* const s = SymbolRoom(data.size());
    std::size_t count = static_cast<std::size_t>(groupCount);
    for (std::size_t j = 0; j < count; ++j) s[j] = group.Coefficient(static_cast<int>(j));
    for (;;) {
        count = FillSymbols(data, s, count);
        std::size_t groups = count / m;
        // With more to come, whole blocks of 16 groups, the kernels' unit: the rest begins the next batch.
        if (!data.empty()) groups = groups / 16 * 16;
        EmitGroups(s, groups);
        std::copy(s + groups * m, s + count, s);
        count -= groups * m;
        if (data.empty()) break;
    }
    groupCount = static_cast<std::int16_t>(count);
    for (int j = 0; j < groupCount; ++j) group.SetCoefficient(j, s[j]);
}

void ParcelonFork::EmitGroups(const word16* groupSymbols, std::size_t groups) {
    if (groups == 0) return;
    if (Threshold() == 2) {
        EmitLines(groupSymbols, groups);
        return;
    }
    word16* const v = ValueRoom(groups);
    const std::size_t n = static_cast<std::size_t>(OutputCount());
    const MatrixLayout in{static_cast<std::size_t>(Threshold()), 1};
    if (!ParallelOutputs()) {
        powers->Apply(groupSymbols, in, groups, v, {1, groups}, powers->WorthSplitting(groups) ? Pool() : nullptr);
        for (int i = 0; i < OutputCount(); ++i) PutRow(i, v + static_cast<std::size_t>(i) * groups, groups);
        return;
    }
    // A large batch is paired on the pool, where the calling thread alone would hold up the rest.
    powers->PrepareRows(groupSymbols, in, groups, Pool());
    // A batch worth splitting goes through the product in tiles on the pool first, each of which
    // reads its inputs once for 64 rows: at 666/999 and at 140/210 a range of outputs has only a
    // few rows, and read the whole batch's inputs for them. Every range of outputs then feeds them.
    if (Pool() && powers->WorthSplitting(groups)) {
        powers->ApplyPreparedRows(v, groups, Pool());
        FeedOutputs(2 * groups * n, [&](int first, int last) {
            for (int i = first; i < last; ++i) PutRow(i, v + static_cast<std::size_t>(i) * groups, groups);
        }, 2);
        return;
    }
    // Otherwise every range of outputs works out its own rows of the product and feeds them while
    // they are fresh in its cache; ranges of whole row pairs, as the kernels take rows two at a time.
    const std::size_t products = n * static_cast<std::size_t>(Threshold()) * groups;
    FeedOutputs(2 * groups * n + products / PRODUCTS_PER_BYTE, [&](int first, int last) {
        powers->ApplyRows(first, last, v, groups);
        for (int i = first; i < last; ++i) PutRow(i, v + static_cast<std::size_t>(i) * groups, groups);
    }, 2);
}

void ParcelonFork::PutRow(int i, word16* row, std::size_t groups) {
    byte* const bytes = reinterpret_cast<byte*>(row);  // the kernel may write over its own words
    Kernels(powers->Kernel()).bytesHighFirst(row, groups, bytes);
    PutValues(i, bytes, groups);
}

void ParcelonFork::PutValues(int i, const byte* bytes, std::size_t groups) {
    for (std::size_t at = 0; at < groups; at += GROUPS_PER_PUT)
        Output(i).PutBytes(bytes + 2 * at, static_cast<word16>(2 * std::min(GROUPS_PER_PUT, groups - at)));
}

void ParcelonFork::EmitLines(const word16* groupSymbols, std::size_t groups) {
    byte* const rows = reinterpret_cast<byte*>(ValueRoom(groups));  // output i's bytes from rows + 2 * groups * i
    const std::size_t rowStride = 2 * groups;
    const KernelTable& kernels = Kernels(powers->Kernel());
    // A large batch in ranges of groups on the pool, each range at every output: the calling
    // thread alone would hold up the threads that feed the outputs.
    WorkerPool* const pool = groups >= PARALLEL_LINE_GROUPS ? Pool() : nullptr;
    if (pool) {
        const int ranges = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(pool->Size()),
                                                                  4 * groups / PARALLEL_LINE_GROUPS));
        pool->Run(ranges, [&](int range) {
            // Ranges of whole 16-group steps of the kernels, but for the last.
            const std::size_t first = std::min(groups, groups * static_cast<std::size_t>(range) / static_cast<std::size_t>(ranges) / 16 * 16);
            const std::size_t last = range + 1 == ranges ? groups
                                                          : std::min(groups, groups * static_cast<std::size_t>(range + 1) /
                                                                                 static_cast<std::size_t>(ranges) / 16 * 16);
            kernels.evaluateLines(groupSymbols + 2 * first, last - first, OutputCount(), rows + 2 * first, rowStride);
        });
    } else {
        kernels.evaluateLines(groupSymbols, groups, OutputCount(), rows, rowStride);
    }
    FeedOutputs(rowStride * static_cast<std::size_t>(OutputCount()), [&](int first, int last) {
        for (int i = first; i < last; ++i) PutValues(i, rows + static_cast<std::size_t>(i) * rowStride, groups);
    });
}

void ParcelonFork::EndInput() {
    if (!powers) {
        ShareFork::EndInput();
        while (groupCount != 0) ProcessSymbol(0);
        return;
    }
    // One group by Horner's rule at every output took some 3 ms at 666/999; the product gives the
    // same values, on the pool. The partial group and the two end symbols fill at most two groups.
    const auto m = static_cast<std::size_t>(Threshold());
    const std::size_t count = static_cast<std::size_t>(groupCount) + 2;
    const std::size_t groups = (count + m - 1) / m;
    word16* const s = SymbolRoom(m);  // room for 2m symbols
    for (std::size_t j = 0; j < static_cast<std::size_t>(groupCount); ++j) s[j] = group.Coefficient(static_cast<int>(j));
    s[count - 2] = ESCAPE_SYMBOL;
    s[count - 1] = EndSymbol();
    std::fill(s + count, s + groups * m, word16{0});
    groupCount = 0;
    EmitGroups(s, groups);
}

void ParcelonFork::ProcessSymbol(word16 symbol) {
    group.SetCoefficient(groupCount++, symbol);
    if (groupCount < Threshold()) return;
    for (int i = 0; i < OutputCount(); ++i)
        Output(i).PutWord(group.Evaluate(static_cast<std::int16_t>(i + 1)), true);
    groupCount = 0;
}

}  // namespace parcelon
