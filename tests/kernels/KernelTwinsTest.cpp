// SPDX-License-Identifier: MIT
// Every entry of the kernel table, one case each, for every fast table this processor runs (AVX2,
// AVX-512; 128-bit SIMD in a WebAssembly build): the fast table's kernel and its scalar twin, run in one process on the same inputs,
// write the same bytes and return the same results, and both give the known answers where a case
// has them. The tables the processor does not run are skipped. The scalar row-major product, which
// has no fast twin, is held against the pairing path of both tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "parcelon/kernels/BalancedPair.h"
#include "parcelon/kernels/Base64Alphabet.h"
#include "parcelon/kernels/Crc32Scalar.h"
#include "parcelon/kernels/FieldWords.h"
#include "parcelon/kernels/KernelTable.h"
#include "parcelon/kernels/LineGeometry.h"

namespace parcelon {
namespace {

using kernels::BASE64_ALPHABET;
using kernels::ESCAPE_SYMBOL;
using kernels::PRIME;

// Each case gets a fast table and the scalar table; the scalar table also stands as the fast one,
// so that the cases check their known answers on every processor.
using TwinCheck = void (*)(const KernelTable& fast, const KernelTable& scalar);

const char* NameOf(const KernelTable& table, const KernelTable& fast) { return &table == &fast ? "fast" : "scalar"; }

// --- Inputs ------------------------------------------------------------------------------------

std::vector<byte> RandomBytes(std::mt19937& rng, std::size_t length) {
    std::vector<byte> bytes(length);
    for (byte& b : bytes) b = static_cast<byte>(rng());
    return bytes;
}

std::vector<byte> RandomAlphabetText(std::mt19937& rng, std::size_t length) {
    std::vector<byte> text(length);
    for (byte& c : text) c = static_cast<byte>(BASE64_ALPHABET[rng() % 64]);
    return text;
}

bool InAlphabet(byte c) { return BASE64_ALPHABET.find(static_cast<char>(c)) != std::string_view::npos; }

// Words drawn mostly from the whole 16-bit range, with runs near the escape symbol and the prime so
// that every block boundary case is met.
std::vector<word16> Words(std::size_t count, unsigned seed, word16 largest = 65535) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> pick(0, largest), edge(65515, largest < 65515 ? 65515 : largest), kind(0, 9);
    std::vector<word16> words(count);
    for (word16& w : words) w = static_cast<word16>(kind(random) == 0 ? edge(random) : pick(random));
    return words;
}

// Words below the escape symbol, so that a block of 16 holds no escape unless one is put there.
std::vector<word16> PlainWords(std::size_t count, unsigned seed) { return Words(count, seed, ESCAPE_SYMBOL - 1); }

// The counts of the word cases: empty, below one block, around whole blocks, and long.
const std::size_t COUNTS[] = {0, 1, 15, 16, 17, 31, 32, 33, 100, 257, 1000};

// Byte pairs in which one word at `at` (if below pairs) is made an escaped word.
std::vector<byte> PairsWithEscapeAt(std::size_t pairs, std::size_t at, unsigned seed) {
    std::vector<byte> bytes(2 * pairs);
    const std::vector<word16> words = PlainWords(pairs, seed);
    for (std::size_t k = 0; k < pairs; ++k) {
        bytes[2 * k] = static_cast<byte>(words[k] >> 8);
        bytes[2 * k + 1] = static_cast<byte>(words[k]);
    }
    if (at < pairs) bytes[2 * at] = bytes[2 * at + 1] = 0xFF;
    return bytes;
}

// Balanced pairs of random words, as the pairing kernels and FieldMatrix::Set make them.
std::vector<word32> BalancedPairs(std::size_t count, unsigned seed) {
    const std::vector<word16> words = Words(2 * count, seed);
    std::vector<word32> pairs(count);
    for (std::size_t k = 0; k < count; ++k) {
        const auto half = [](word16 w) { return word32{static_cast<word16>(w > 32760 ? w + 15 : w)}; };
        pairs[k] = half(words[2 * k]) | half(words[2 * k + 1]) << 16;
    }
    return pairs;
}

// --- Base64 ------------------------------------------------------------------------------------

void EncodeBase64Groups(const KernelTable& fast, const KernelTable& scalar) {
    std::mt19937 rng(1);
    for (std::size_t groups = 0; groups < 60; ++groups) {
        const auto in = RandomBytes(rng, 3 * groups + 4);
        std::vector<byte> s(4 * groups), f(4 * groups);
        scalar.encodeBase64Groups(in.data(), groups, s.data());
        fast.encodeBase64Groups(in.data(), groups, f.data());
        ASSERT_EQ(f, s) << groups << " groups";
    }
    const byte known[] = {'f', 'o', 'o', 'b', 'a', 'r'};
    for (const KernelTable* table : {&fast, &scalar}) {
        byte text[8];
        table->encodeBase64Groups(known, 2, text);
        EXPECT_EQ(std::string(text, text + 8), "Zm9vYmFy") << NameOf(*table, fast);
    }
}

void EncodeBase64Lines(const KernelTable& fast, const KernelTable& scalar) {
    std::mt19937 rng(7);
    for (std::size_t lines = 0; lines < 6; ++lines) {
        const auto in = RandomBytes(rng, 54 * lines);
        std::vector<byte> s(73 * lines), f(73 * lines);
        scalar.encodeBase64Lines(in.data(), lines, s.data());
        fast.encodeBase64Lines(in.data(), lines, f.data());
        ASSERT_EQ(f, s) << lines << " lines";
        for (std::size_t l = 0; l < lines; ++l) ASSERT_EQ(s[73 * l + 72], '\n');
    }
}

// The stored lines are the lines with each line feed stored as CR LF, from either table; up to
// nine lines, so that the wide kernels' steps over several lines end at every place.
void EncodeBase64StoredLines(const KernelTable& fast, const KernelTable& scalar) {
    std::mt19937 rng(8);
    for (std::size_t lines = 0; lines < 10; ++lines) {
        const auto in = RandomBytes(rng, 54 * lines);
        std::vector<byte> text(73 * lines), expected;
        scalar.encodeBase64Lines(in.data(), lines, text.data());
        for (const byte b : text) {
            if (b == '\n') expected.push_back('\r');
            expected.push_back(b);
        }
        // One byte past the lines stays as it was.
        std::vector<byte> s(74 * lines + 1, 0xA5), f(74 * lines + 1, 0xA5);
        scalar.encodeBase64StoredLines(in.data(), lines, s.data());
        fast.encodeBase64StoredLines(in.data(), lines, f.data());
        ASSERT_EQ(f, s) << lines << " lines";
        ASSERT_TRUE(std::equal(expected.begin(), expected.end(), s.begin())) << lines << " lines";
        ASSERT_EQ(s.back(), 0xA5) << lines << " lines";
    }
}

void DecodeBase64Groups(const KernelTable& fast, const KernelTable& scalar) {
    std::mt19937 rng(2);
    const auto bytes = RandomBytes(rng, 3 * 400);
    std::vector<byte> text(4 * 400);
    scalar.encodeBase64Groups(bytes.data(), 400, text.data());
    for (int trial = 0; trial < 300; ++trial) {
        std::vector<byte> damaged = text;
        // Any byte value at a random place, or none.
        if (trial % 4 != 0) damaged[rng() % damaged.size()] = static_cast<byte>(rng());
        std::vector<byte> sOut(3 * 400), fOut(3 * 400);
        const std::size_t s = scalar.decodeBase64Groups(damaged.data(), 400, sOut.data());
        const std::size_t f = fast.decodeBase64Groups(damaged.data(), 400, fOut.data());
        ASSERT_EQ(f, s) << "trial " << trial;
        ASSERT_TRUE(std::equal(sOut.begin(), sOut.begin() + 3 * s, fOut.begin())) << "trial " << trial;
        if (trial % 4 == 0) {
            EXPECT_EQ(s, 400u);
            EXPECT_EQ(sOut, bytes);
        }
    }
}

void DecodeBase64Lines(const KernelTable& fast, const KernelTable& scalar) {
    std::mt19937 rng(8);
    const auto bytes = RandomBytes(rng, 54 * 20);
    std::vector<byte> text(73 * 20);
    scalar.encodeBase64Lines(bytes.data(), 20, text.data());
    for (int trial = 0; trial < 300; ++trial) {
        std::vector<byte> damaged = text;
        if (trial % 4 != 0) damaged[rng() % damaged.size()] = static_cast<byte>(rng());
        std::vector<byte> sOut(54 * 20), fOut(54 * 20);
        const std::size_t s = scalar.decodeBase64Lines(damaged.data(), 20, sOut.data());
        const std::size_t f = fast.decodeBase64Lines(damaged.data(), 20, fOut.data());
        ASSERT_EQ(f, s) << "trial " << trial;
        ASSERT_TRUE(std::equal(sOut.begin(), sOut.begin() + 54 * s, fOut.begin())) << "trial " << trial;
        if (trial % 4 == 0) {
            EXPECT_EQ(s, 20u);
            EXPECT_EQ(sOut, bytes);
        }
    }
    // Every place of a line, and the line end, for characters next to the alphabet's ranges and
    // outside ASCII: the fast kernels read a line in overlapping vectors.
    for (std::size_t at = 0; at < 73; ++at)
        for (const int value : std::initializer_list<int>{0x00, '*', ',', '-', '.', ':', '=', '@', '[', '`', '{', 0x80, 0xAF, 0xFF}) {
            std::vector<byte> damaged = text;
            damaged[73 * 3 + at] = static_cast<byte>(value);
            std::vector<byte> sOut(54 * 20), fOut(54 * 20);
            const std::size_t s = scalar.decodeBase64Lines(damaged.data(), 20, sOut.data());
            ASSERT_EQ(s, 3u) << value << " at " << at;
            ASSERT_EQ(fast.decodeBase64Lines(damaged.data(), 20, fOut.data()), s) << value << " at " << at;
            ASSERT_TRUE(std::equal(sOut.begin(), sOut.begin() + 54 * s, fOut.begin())) << value << " at " << at;
        }
}

void Base64AlphabetRun(const KernelTable& fast, const KernelTable& scalar) {
    std::mt19937 rng(9);
    const std::vector<byte> text = RandomAlphabetText(rng, 100);
    for (int value = 0; value < 256; ++value) {
        for (const std::size_t at : {0u, 1u, 31u, 32u, 33u, 40u, 63u, 64u, 71u, 95u, 99u}) {
            std::vector<byte> damaged = text;
            damaged[at] = static_cast<byte>(value);
            for (const std::size_t length : {at, at + 1, std::size_t{72}, std::size_t{100}}) {
                if (length > damaged.size()) continue;
                const std::size_t want = InAlphabet(static_cast<byte>(value)) || at >= length ? length : at;
                EXPECT_EQ(scalar.base64AlphabetRun(damaged.data(), length), want) << value << " at " << at;
                EXPECT_EQ(fast.base64AlphabetRun(damaged.data(), length), want) << value << " at " << at;
            }
        }
    }
}

// Six lines of 72 alphabet characters, every other one ended by CR LF and the rest by LF, and
// readable bytes after them that are never taken.
struct TextLines {
    std::vector<byte> text;
    std::size_t endOfLines = 0;
    std::vector<byte> gathered;  // the lines as 72 characters and LF each
};

TextLines MakeTextLines(std::mt19937& rng) {
    TextLines lines;
    for (int l = 0; l < 6; ++l) {
        const std::vector<byte> line = RandomAlphabetText(rng, 72);
        lines.text.insert(lines.text.end(), line.begin(), line.end());
        lines.gathered.insert(lines.gathered.end(), line.begin(), line.end());
        lines.gathered.push_back('\n');
        if (l % 2) lines.text.push_back('\r');
        lines.text.push_back('\n');
    }
    lines.endOfLines = lines.text.size();
    lines.text.resize(lines.endOfLines + 80, '\n');
    return lines;
}

// One byte of every value put anywhere in one of the lines, the text cut anywhere, any number of
// lines asked for: each trial gives the damaged text, its length and the lines asked for.
template <typename Trial>
void ForEveryDamagedText(std::mt19937& rng, const TextLines& lines, Trial trial) {
    for (int value = 0; value < 256; ++value)
        for (int t = 0; t < 12; ++t) {
            std::vector<byte> damaged = lines.text;
            const std::size_t at = rng() % lines.endOfLines;
            damaged[at] = static_cast<byte>(value);
            const std::size_t length = t % 3 == 0 ? rng() % (lines.endOfLines + 1) : lines.endOfLines;
            const std::size_t asked = rng() % 8;
            SCOPED_TRACE(std::to_string(value) + " at " + std::to_string(at) + ", length " + std::to_string(length) + ", " +
                         std::to_string(asked) + " lines");
            trial(damaged, length, asked);
            if (testing::Test::HasFatalFailure()) return;
        }
}

// The model of the line gathering: whole lines of 72 alphabet characters and an LF or CR LF, as many
// as asked for; returns the lines as 72 characters and LF each, and sets used to the bytes taken.
std::vector<byte> GatheredLines(const std::vector<byte>& text, std::size_t length, std::size_t asked, std::size_t& used) {
    std::vector<byte> out;
    used = 0;
    while (out.size() < 73 * asked && length - used >= 73 &&
           std::all_of(text.begin() + static_cast<long>(used), text.begin() + static_cast<long>(used) + 72, InAlphabet)) {
        const byte* end = text.data() + used + 72;
        const std::size_t withEnd = end[0] == '\n' ? 73 : end[0] == '\r' && length - used >= 74 && end[1] == '\n' ? 74 : 0;
        if (withEnd == 0) break;
        out.insert(out.end(), end - 72, end);
        out.push_back('\n');
        used += withEnd;
    }
    return out;
}

void GatherBase64Lines(const KernelTable& fast, const KernelTable& scalar) {
    std::mt19937 rng(10);
    const TextLines lines = MakeTextLines(rng);
    for (const KernelTable* table : {&fast, &scalar}) {
        std::vector<byte> out(73 * 8);
        std::size_t used = 0;
        EXPECT_EQ(table->gatherBase64Lines(lines.text.data(), lines.endOfLines, 8, out.data(), used), 6u);
        EXPECT_EQ(used, lines.endOfLines);
        out.resize(73 * 6);
        EXPECT_EQ(out, lines.gathered) << NameOf(*table, fast);
    }
    ForEveryDamagedText(rng, lines, [&](const std::vector<byte>& damaged, std::size_t length, std::size_t asked) {
        std::vector<byte> sOut(73 * 8), fOut(73 * 8);
        std::size_t sUsed = 0, fUsed = 0;
        const std::size_t s = scalar.gatherBase64Lines(damaged.data(), length, asked, sOut.data(), sUsed);
        const std::size_t f = fast.gatherBase64Lines(damaged.data(), length, asked, fOut.data(), fUsed);
        ASSERT_EQ(f, s);
        ASSERT_EQ(fUsed, sUsed);
        ASSERT_TRUE(std::equal(sOut.begin(), sOut.begin() + static_cast<long>(73 * s), fOut.begin()));
        std::size_t modelUsed = 0;
        const std::vector<byte> model = GatheredLines(damaged, length, asked, modelUsed);
        ASSERT_EQ(73 * s, model.size());
        ASSERT_EQ(sUsed, modelUsed);
        ASSERT_TRUE(std::equal(model.begin(), model.end(), sOut.begin()));
    });
}

// Decoding takes the lines that gathering takes and gives the bytes that the gathered text decodes to.
void DecodeBase64TextLines(const KernelTable& fast, const KernelTable& scalar) {
    std::mt19937 rng(10);
    const TextLines lines = MakeTextLines(rng);
    ForEveryDamagedText(rng, lines, [&](const std::vector<byte>& damaged, std::size_t length, std::size_t asked) {
        std::size_t modelUsed = 0;
        const std::vector<byte> model = GatheredLines(damaged, length, asked, modelUsed);
        const std::size_t taken = model.size() / 73;
        std::vector<byte> want(54 * taken);
        ASSERT_EQ(scalar.decodeBase64Lines(model.data(), taken, want.data()), taken);
        for (const KernelTable* table : {&fast, &scalar}) {
            std::vector<byte> decoded(54 * 8);
            std::size_t used = 0;
            ASSERT_EQ(table->decodeBase64TextLines(damaged.data(), length, asked, decoded.data(), used), taken)
                << NameOf(*table, fast);
            ASSERT_EQ(used, modelUsed) << NameOf(*table, fast);
            ASSERT_TRUE(std::equal(want.begin(), want.end(), decoded.begin())) << NameOf(*table, fast);
        }
    });
}

// --- CRC-32 ------------------------------------------------------------------------------------

void Crc32Register(const KernelTable& fast, const KernelTable& scalar) {
    std::mt19937 rng(5);
    const auto data = RandomBytes(rng, 20000);
    for (std::size_t length : {0u, 1u, 7u, 8u, 15u, 16u, 63u, 64u, 65u, 127u, 128u, 200u, 1000u, 4095u, 20000u}) {
        const std::size_t start = rng() % 16;  // any alignment
        const std::size_t n = std::min(length, data.size() - start);
        const word32 r = static_cast<word32>(rng());
        const word32 expected = kernels::Crc32ByteByByte(r, data.data() + start, n);
        EXPECT_EQ(scalar.crc32Register(r, data.data() + start, n), expected) << length;
        EXPECT_EQ(fast.crc32Register(r, data.data() + start, n), expected) << length;
    }
    const std::string_view check = "123456789";
    for (const KernelTable* table : {&fast, &scalar})
        EXPECT_EQ(table->crc32Register(0xFFFFFFFF, reinterpret_cast<const byte*>(check.data()), check.size()) ^ 0xFFFFFFFF,
                  0xCBF43926u)
            << NameOf(*table, fast);
}

// --- Line ends ---------------------------------------------------------------------------------

struct Stored {
    LineEndsStored counts;
    std::vector<byte> bytes;
};

Stored Store(const KernelTable& table, const std::vector<byte>& in, std::size_t room) {
    std::vector<byte> out(room + 1, 0xEE);
    const LineEndsStored counts = table.storeLineEnds(in.data(), in.size(), out.data(), room);
    EXPECT_EQ(out[room], 0xEE) << "stored past the room";
    out.resize(counts.stored);
    return {counts, out};
}

void StoreLineEnds(const KernelTable& fast, const KernelTable& scalar) {
    // Line feeds become CR LF and the output stops before what does not fit.
    struct Case {
        std::string in;
        std::size_t room;
        std::size_t consumed;
        std::string stored;
    };
    const std::string line(72, 'A');
    const Case cases[] = {
        {"a\nb\n\n", 16, 5, "a\r\nb\r\n\r\n"},
        {"", 4, 0, ""},
        {"ab\n", 3, 2, "ab"},  // the CR LF needs two bytes of room
        {"ab\nc", 4, 3, "ab\r\n"},
        {line + "\n" + line, 74, 73, line + "\r\n"},
        {line + "\n" + line, 80, 79, line + "\r\n" + std::string(6, 'A')},
        {line + "\n", 73, 72, line},
        {std::string(63, 'a') + "\n", 64, 63, std::string(63, 'a')},  // a whole step, not a byte more
        {std::string(63, 'a') + "\n", 65, 64, std::string(63, 'a') + "\r\n"},
    };
    for (const Case& c : cases)
        for (const KernelTable* table : {&fast, &scalar}) {
            const Stored s = Store(*table, std::vector<byte>(c.in.begin(), c.in.end()), c.room);
            EXPECT_EQ(s.counts.consumed, c.consumed) << c.in.size() << " room " << c.room << ' ' << NameOf(*table, fast);
            EXPECT_EQ(std::string(s.bytes.begin(), s.bytes.end()), c.stored) << c.in.size() << " room " << c.room;
        }

    // Both store the same bytes and stop at the same byte, whatever the density of line feeds.
    std::mt19937 rng(11);
    for (const unsigned density : {0u, 2u, 40u, 73u, 256u}) {  // about one line feed in `density` bytes
        for (const std::size_t length : {1u, 63u, 64u, 65u, 128u, 200u, 1000u}) {
            std::vector<byte> in(length);
            for (byte& b : in) b = density != 0 && rng() % density == 0 ? byte{0x0A} : static_cast<byte>(rng() | 1);
            for (std::size_t room = 2; room < 2 * length + 40; room += room < 80 ? 1 : 37) {
                const Stored s = Store(scalar, in, room);
                const Stored f = Store(fast, in, room);
                ASSERT_EQ(f.counts.consumed, s.counts.consumed) << density << " " << length << " " << room;
                ASSERT_EQ(f.bytes, s.bytes) << density << " " << length << " " << room;
            }
        }
    }

    // Full 72-character lines, the shape the fast path takes whole, some with a line feed inside or
    // a character more or less, cut at every room near a line's end.
    std::mt19937 lineRng(13);
    std::vector<byte> in;
    for (int l = 0; l < 60; ++l) {
        std::vector<byte> text(72 + (l % 7 == 3 ? 1 : 0) - (l % 11 == 5 ? 1 : 0), static_cast<byte>('A' + l % 26));
        if (l % 5 == 2) text[lineRng() % text.size()] = 0x0A;
        in.insert(in.end(), text.begin(), text.end());
        in.push_back(0x0A);
    }
    for (std::size_t room = 2; room < 2 * in.size() + 40; room += room < 400 ? 1 : 53) {
        const Stored s = Store(scalar, in, room);
        const Stored f = Store(fast, in, room);
        ASSERT_EQ(f.counts.consumed, s.counts.consumed) << room;
        ASSERT_EQ(f.bytes, s.bytes) << room;
    }
}

// --- The dispersal's words ---------------------------------------------------------------------

void PlainWordsHighFirst(const KernelTable& fast, const KernelTable& scalar) {
    for (const std::size_t pairs : COUNTS)
        for (const std::size_t at : {std::size_t{0}, std::size_t{5}, std::size_t{16}, std::size_t{40}, pairs}) {
            const std::vector<byte> data = PairsWithEscapeAt(pairs, at, static_cast<unsigned>(pairs + at));
            std::vector<word16> fOut(pairs, 7), sOut(pairs, 7);
            const std::size_t f = fast.plainWordsHighFirst(data.data(), pairs, fOut.data());
            const std::size_t s = scalar.plainWordsHighFirst(data.data(), pairs, sOut.data());
            EXPECT_EQ(f, s) << pairs << " pairs, escape at " << at;
            EXPECT_EQ(fOut, sOut) << pairs << " pairs, escape at " << at;
            EXPECT_EQ(s, at < pairs ? at / 16 * 16 : pairs / 16 * 16);
        }
}

void BytesHighFirst(const KernelTable& fast, const KernelTable& scalar) {
    for (const std::size_t count : COUNTS) {
        const std::vector<word16> words = Words(count, static_cast<unsigned>(count));
        std::vector<byte> fOut(2 * count + 3, 9), sOut(2 * count + 3, 9);
        fast.bytesHighFirst(words.data(), count, fOut.data());
        scalar.bytesHighFirst(words.data(), count, sOut.data());
        EXPECT_EQ(fOut, sOut) << count;
        for (std::size_t k = 0; k < count; ++k) ASSERT_EQ(sOut[2 * k] << 8 | sOut[2 * k + 1], words[k]);
        // Over the words themselves, as the fork turns each output's values into its bytes.
        for (const KernelTable* table : {&fast, &scalar}) {
            std::vector<word16> inPlace = words;
            table->bytesHighFirst(inPlace.data(), count, reinterpret_cast<byte*>(inPlace.data()));
            EXPECT_TRUE(std::equal(sOut.begin(), sOut.begin() + static_cast<std::ptrdiff_t>(2 * count),
                                   reinterpret_cast<const byte*>(inPlace.data())))
                << count << ' ' << NameOf(*table, fast);
        }
    }
}

void EvaluateLines(const KernelTable& fast, const KernelTable& scalar) {
    for (const std::size_t groups : COUNTS)
        for (const int outputs : {1, 2, 7, 40}) {
            const std::vector<word16> symbols = Words(2 * groups, static_cast<unsigned>(groups * 41 + outputs), PRIME - 1);
            const std::size_t rowStride = 2 * groups + 6;
            std::vector<byte> fOut(rowStride * outputs, 3), sOut(rowStride * outputs, 3);
            fast.evaluateLines(symbols.data(), groups, outputs, fOut.data(), rowStride);
            scalar.evaluateLines(symbols.data(), groups, outputs, sOut.data(), rowStride);
            EXPECT_EQ(fOut, sOut) << groups << " groups, " << outputs << " outputs";
            for (std::size_t g = 0; g < groups; ++g) {  // the value at x = outputs: a + outputs * b
                const word32 want = (symbols[2 * g] + word32{symbols[2 * g + 1]} * static_cast<word32>(outputs)) % PRIME;
                const byte* value = sOut.data() + static_cast<std::size_t>(outputs - 1) * rowStride + 2 * g;
                ASSERT_EQ(static_cast<word32>(value[0] << 8 | value[1]), want);
            }
        }
}

// Both find the words outside the field.
void WordsFromHighFirst(const KernelTable& fast, const KernelTable& scalar) {
    for (const std::size_t count : COUNTS)
        for (const std::size_t at : {std::size_t{0}, std::size_t{20}, count}) {
            std::vector<byte> bytes = PairsWithEscapeAt(count, count, static_cast<unsigned>(count + 3 * at));
            if (at < count) bytes[2 * at] = bytes[2 * at + 1] = 0xFF;  // 65535, no field element
            std::vector<word16> fOut(count, 1), sOut(count, 1);
            const bool f = fast.wordsFromHighFirst(bytes.data(), count, fOut.data());
            const bool s = scalar.wordsFromHighFirst(bytes.data(), count, sOut.data());
            EXPECT_EQ(f, s) << count << " words, outside at " << at;
            EXPECT_EQ(s, at < count);
            EXPECT_EQ(fOut, sOut);
            // Over the bytes themselves, as the join turns each column's bytes into its words.
            for (const KernelTable* table : {&fast, &scalar}) {
                std::vector<word16> inPlace(count);
                std::copy_n(bytes.begin(), 2 * count, reinterpret_cast<byte*>(inPlace.data()));
                EXPECT_EQ(table->wordsFromHighFirst(reinterpret_cast<const byte*>(inPlace.data()), count, inPlace.data()), s);
                EXPECT_EQ(inPlace, sOut) << count << ' ' << NameOf(*table, fast);
            }
        }
}

void PlainSymbolsHighFirst(const KernelTable& fast, const KernelTable& scalar) {
    for (const std::size_t count : COUNTS)
        for (const std::size_t at : {std::size_t{0}, std::size_t{17}, std::size_t{64}, count}) {
            std::vector<word16> symbols = PlainWords(count, static_cast<unsigned>(count * 7 + at));
            if (at < count) symbols[at] = ESCAPE_SYMBOL;
            std::vector<byte> fOut(2 * count, 5), sOut(2 * count, 5);
            const std::size_t f = fast.plainSymbolsHighFirst(symbols.data(), count, fOut.data());
            const std::size_t s = scalar.plainSymbolsHighFirst(symbols.data(), count, sOut.data());
            EXPECT_EQ(f, s) << count << " symbols, escape at " << at;
            EXPECT_EQ(s, at < count ? at / 16 * 16 : count / 16 * 16);
            EXPECT_EQ(fOut, sOut);
        }
}

// --- The field matrix --------------------------------------------------------------------------

// Paired inputs of both twins for the same words; the scratch beyond the written pairs is kept
// equal so that a stray write shows. A shape is a run of `count` vectors of `columns` elements that
// starts `first` vectors (a multiple of 16) into its input and its rows of pairs, as the pool's ranges
// of whole blocks do. Its counts and numbers of pairs lie on and off multiples of 8 and 16; 666
// columns are the 333 pairs of the split at 666 of 999.
struct Pairing {
    std::size_t count;
    int columns;
    std::size_t first = 0;
};

const Pairing PAIRINGS[] = {{0, 2},     {1, 2},      {16, 2},      {33, 2},       {16, 3},      {48, 4},
                            {100, 6},   {64, 7},     {50, 10},     {32, 64},     {16, 1024},    {5, 2, 16},   {9, 18},
                            {24, 16, 16}, {40, 30, 48}, {7, 666, 16}, {77, 666, 32}, {1567, 666}};

// The input ends with the run's last pair (the last vector has no words past it), as a last range
// does, so that a read beyond it shows under the address sanitizer. The odd group, columns + 3, puts
// every other vector's pairs at an odd word.
void PairSideBySide(const KernelTable& fast, const KernelTable& scalar) {
    for (const Pairing& shape : PAIRINGS) {
        if (shape.columns % 2 != 0) continue;
        const int pairCount = shape.columns / 2;
        for (const std::size_t group : {static_cast<std::size_t>(shape.columns), static_cast<std::size_t>(shape.columns) + 3}) {
            const std::size_t vectors = shape.first + shape.count, stride = vectors + 16;
            const std::size_t words = vectors == 0 ? 0 : (vectors - 1) * group + static_cast<std::size_t>(shape.columns);
            const std::vector<word16> in = Words(words, static_cast<unsigned>(group * 13 + vectors));
            const word16* const from = in.data() + shape.first * group;
            std::vector<word32> fOut(stride * pairCount, 11), sOut(stride * pairCount, 11);
            fast.pairSideBySide(from, group, pairCount, shape.count, fOut.data() + shape.first, stride);
            scalar.pairSideBySide(from, group, pairCount, shape.count, sOut.data() + shape.first, stride);
            EXPECT_EQ(fOut, sOut) << shape.count << " vectors of " << shape.columns << " from " << shape.first << ", group "
                                  << group;
        }
    }
}

void PairColumns(const KernelTable& fast, const KernelTable& scalar) {
    for (const Pairing& shape : PAIRINGS) {
        const std::size_t count = shape.count / 16 * 16, element = shape.first + count + 5, stride = shape.first + count + 16;
        const int pairCount = (shape.columns + 1) / 2;
        const std::vector<word16> in = Words(element * shape.columns, static_cast<unsigned>(element + shape.columns));
        std::vector<word32> fOut(stride * pairCount, 11), sOut(stride * pairCount, 11);
        fast.pairColumns(in.data() + shape.first, element, shape.columns, count, fOut.data() + shape.first, stride);
        scalar.pairColumns(in.data() + shape.first, element, shape.columns, count, sOut.data() + shape.first, stride);
        EXPECT_EQ(fOut, sOut) << count << " vectors of " << shape.columns << " from " << shape.first;
    }
}

void PairedRowProducts(const KernelTable& fast, const KernelTable& scalar) {
    for (const int pairCount : {1, 2, 3, 8, 127, 128, 333, 512})
        for (const int rows : {1, 2, 3, 4, 5, 7, 9, 17})
            for (const std::size_t blocks : {std::size_t{0}, std::size_t{1}, std::size_t{3}}) {
                const std::size_t stride = 16 * blocks + 16, rowStride = 16 * blocks + 7;
                const std::vector<word32> pairs = BalancedPairs(stride * pairCount, static_cast<unsigned>(pairCount * 31 + rows));
                const std::vector<word32> coefficients = BalancedPairs(static_cast<std::size_t>(rows) * pairCount, 77);
                std::vector<word16> fOut(rowStride * rows, 13), sOut(rowStride * rows, 13);
                fast.pairedRowProducts(pairs.data(), stride, pairCount, coefficients.data(), rows, blocks, fOut.data(), rowStride);
                scalar.pairedRowProducts(pairs.data(), stride, pairCount, coefficients.data(), rows, blocks, sOut.data(),
                                         rowStride);
                EXPECT_EQ(fOut, sOut) << pairCount << " pairs, " << rows << " rows, " << blocks << " blocks";
            }
    // The largest sums of either sign: every element +-32760 (the words 32760 and 32761), rows of
    // the same and of the other sign, so that the kernels' reductions meet their whole range; and
    // inputs of the largest low byte beside the largest high one, 32511 = 0x7EFF and -32513 (the
    // word 33008), for the kernels that split the inputs into bytes. Nine rows reach the kernels'
    // passes of eight rows, around the pair counts where they fold their sums.
    const word32 plus = kernels::BalancedPair(32760, 32760), minus = kernels::BalancedPair(32761, 32761);
    const word32 lowPlus = kernels::BalancedPair(32511, 32511), lowMinus = kernels::BalancedPair(33008, 33008);
    for (const auto& [inPlus, inMinus] : {std::pair{plus, minus}, std::pair{lowPlus, lowMinus}})
        for (const int pairCount : {1, 2, 127, 128, 254, 255, 511, 512})
            for (const int rows : {3, 9}) {
                const std::size_t stride = 32, blocks = 2;
                std::vector<word32> pairs(stride * pairCount, inPlus);
                for (std::size_t g = 0; g < pairs.size(); g += 3) pairs[g] = inMinus;
                std::vector<word32> coefficients(static_cast<std::size_t>(rows) * pairCount, plus);
                for (int r = 0; r < rows; ++r) {
                    const auto row = coefficients.begin() + static_cast<std::ptrdiff_t>(r) * pairCount;
                    if (r % 3 == 1) std::fill(row, row + pairCount, minus);
                    if (r % 3 == 2) *row = minus;
                }
                std::vector<word16> fOut(stride * rows, 13), sOut(stride * rows, 13);
                fast.pairedRowProducts(pairs.data(), stride, pairCount, coefficients.data(), rows, blocks, fOut.data(), stride);
                scalar.pairedRowProducts(pairs.data(), stride, pairCount, coefficients.data(), rows, blocks, sOut.data(), stride);
                EXPECT_EQ(fOut, sOut) << pairCount << " pairs of extremes, " << rows << " rows";
            }
}

void RowsToVectors(const KernelTable& fast, const KernelTable& scalar) {
    for (const int rows : {1, 2, 3, 7, 8, 9, 16, 17, 31, 32, 33, 140})
        for (const std::size_t count : COUNTS) {
            const std::size_t stride = count + 16;
            const std::vector<word16> results = Words(stride * rows, static_cast<unsigned>(rows * 1000 + count));
            std::vector<word16> fOut(count * rows, 17), sOut(count * rows, 17);
            fast.rowsToVectors(results.data(), stride, rows, count, fOut.data());
            scalar.rowsToVectors(results.data(), stride, rows, count, sOut.data());
            EXPECT_EQ(fOut, sOut) << rows << " rows, " << count << " vectors";
        }
}

void TwoByTwoHighFirst(const KernelTable& fast, const KernelTable& scalar) {
    const std::vector<word32> rows = BalancedPairs(2, 5);
    for (const std::size_t count : COUNTS)
        for (const std::size_t at : {std::size_t{3}, std::size_t{18}, count}) {
            std::vector<byte> first = PairsWithEscapeAt(count, count, static_cast<unsigned>(count)),
                              second = PairsWithEscapeAt(count, count, static_cast<unsigned>(count + 1));
            if (at < count) second[2 * at] = second[2 * at + 1] = 0xFF;  // 65535, no field element
            std::vector<word16> fOut(2 * count, 19), sOut(2 * count, 19);
            const bool f = fast.twoByTwoHighFirst(first.data(), second.data(), count, rows[0], rows[1], fOut.data());
            const bool s = scalar.twoByTwoHighFirst(first.data(), second.data(), count, rows[0], rows[1], sOut.data());
            EXPECT_EQ(f, s) << count << " vectors, outside at " << at;
            EXPECT_EQ(s, at < count);
            EXPECT_EQ(fOut, sOut);
        }
}

// The scalar table's row-major kernel for vectors side by side has no fast twin (the fast table
// pairs such vectors instead, and may leave the entry null): it must give the words of the pairing
// path of both tables, pairSideBySide (or pairs made here for an odd number of columns) and then
// pairedRowProducts, and leave every word past the results alone. Tiles of rows end inside the
// 17 rows of 1000 and 1024 columns.
void SideBySideRowProducts(const KernelTable& fast, const KernelTable& scalar) {
    ASSERT_NE(scalar.sideBySideRowProducts, nullptr);
    for (const int columns : {1, 2, 3, 10, 63, 1000, 1024})
        for (const int rows : {1, 3, 8, 17})
            for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{8}, std::size_t{9},
                                            std::size_t{17}, std::size_t{100}})
                for (const std::size_t group : {static_cast<std::size_t>(columns), static_cast<std::size_t>(columns) + 3}) {
                    SCOPED_TRACE(std::to_string(rows) + "x" + std::to_string(columns) + ", " + std::to_string(count) +
                                 " vectors, group " + std::to_string(group));
                    const unsigned seed = static_cast<unsigned>(columns * 7919 + rows * 131 + count * 17 + group);
                    const std::vector<word16> matrix = Words(static_cast<std::size_t>(rows) * columns, seed, PRIME - 1);
                    const std::vector<word16> in = Words(count * group + 3, seed + 1);
                    const std::size_t rowStride = count + 5;
                    std::vector<word16> direct(rowStride * rows, 23);
                    scalar.sideBySideRowProducts(matrix.data(), rows, columns, in.data(), group, count, direct.data(), rowStride);

                    const int pairCount = (columns + 1) / 2;
                    std::vector<word32> coefficients(static_cast<std::size_t>(rows) * pairCount);
                    for (int r = 0; r < rows; ++r)
                        for (int p = 0; p < pairCount; ++p) {
                            const std::size_t at = static_cast<std::size_t>(r) * columns + 2 * p;
                            coefficients[static_cast<std::size_t>(r) * pairCount + p] =
                                kernels::BalancedPair(matrix[at], 2 * p + 1 < columns ? matrix[at + 1] : word16{0});
                        }
                    const std::size_t blocks = (count + 15) / 16, stride = 16 * blocks + 16;
                    for (const KernelTable* table : {&scalar, &fast}) {
                        std::vector<word32> pairs(stride * pairCount, 0);
                        if (columns % 2 == 0) {
                            table->pairSideBySide(in.data(), group, pairCount, count, pairs.data(), stride);
                        } else {
                            for (int p = 0; p < pairCount; ++p)
                                for (std::size_t g = 0; g < count; ++g) {
                                    const word16* const v = in.data() + g * group + 2 * p;
                                    pairs[static_cast<std::size_t>(p) * stride + g] =
                                        kernels::BalancedPair(v[0], 2 * p + 1 < columns ? v[1] : word16{0});
                                }
                        }
                        std::vector<word16> products(stride * rows);
                        table->pairedRowProducts(pairs.data(), stride, pairCount, coefficients.data(), rows, blocks, products.data(),
                                                 stride);
                        std::vector<word16> paired(rowStride * rows, 23);
                        for (int r = 0; r < rows; ++r)
                            std::copy_n(products.data() + static_cast<std::size_t>(r) * stride, count,
                                        paired.data() + static_cast<std::size_t>(r) * rowStride);
                        EXPECT_EQ(direct, paired) << NameOf(*table, fast) << " pairing path";
                    }
                }
}

// --- The table of cases ------------------------------------------------------------------------

struct Entry {
    const char* name;  // the entry of KernelTable
    TwinCheck check;
};

constexpr Entry ENTRIES[] = {
    {"encodeBase64Groups", EncodeBase64Groups},
    {"encodeBase64Lines", EncodeBase64Lines},
    {"encodeBase64StoredLines", EncodeBase64StoredLines},
    {"decodeBase64Groups", DecodeBase64Groups},
    {"decodeBase64Lines", DecodeBase64Lines},
    {"base64AlphabetRun", Base64AlphabetRun},
    {"gatherBase64Lines", GatherBase64Lines},
    {"decodeBase64TextLines", DecodeBase64TextLines},
    {"crc32Register", Crc32Register},
    {"storeLineEnds", StoreLineEnds},
    {"plainWordsHighFirst", PlainWordsHighFirst},
    {"bytesHighFirst", BytesHighFirst},
    {"evaluateLines", EvaluateLines},
    {"wordsFromHighFirst", WordsFromHighFirst},
    {"plainSymbolsHighFirst", PlainSymbolsHighFirst},
    {"pairSideBySide", PairSideBySide},
    {"pairColumns", PairColumns},
    {"pairedRowProducts", PairedRowProducts},
    {"rowsToVectors", RowsToVectors},
    {"twoByTwoHighFirst", TwoByTwoHighFirst},
    {"sideBySideRowProducts", SideBySideRowProducts},
};

// A new entry of the table needs its case here: the table holds nothing but its kernels.
static_assert(std::size(ENTRIES) * sizeof(void (*)()) == sizeof(KernelTable), "every entry of the kernel table has a case");

struct FastSet {
    const char* name;
    KernelSet set;
};

constexpr FastSet FAST_SETS[] = {
    {"Scalar", KernelSet::Scalar}, {"Avx2", KernelSet::Avx2},       {"Avx512", KernelSet::Avx512},
    {"Avx512Vnni", KernelSet::Avx512Vnni}, {"Wasm128", KernelSet::Wasm128}};

class KernelTwins : public testing::TestWithParam<std::tuple<FastSet, Entry>> {};

TEST_P(KernelTwins, TheFastKernelGivesTheBytesOfItsScalarTwin) {
    const auto& [fastSet, entry] = GetParam();
    const KernelTable* const fast = KernelsOf(fastSet.set);
    if (!fast) GTEST_SKIP() << "this processor does not run the " << fastSet.name << " kernels";
    entry.check(*fast, *KernelsOf(KernelSet::Scalar));
}

INSTANTIATE_TEST_SUITE_P(EveryEntry, KernelTwins, testing::Combine(testing::ValuesIn(FAST_SETS), testing::ValuesIn(ENTRIES)),
                         [](const testing::TestParamInfo<std::tuple<FastSet, Entry>>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

}  // namespace
}  // namespace parcelon
