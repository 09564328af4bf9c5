// SPDX-License-Identifier: MIT
// The repair of data lines read back by OCR: its characters for a piece's own, lines realigned on
// the grid by the rows that decode, and the values OCR misreads most erased where a row needs it.
#include "parcelon/piece/OcrLineRepair.h"

#include <algorithm>
#include <limits>
#include <map>
#include <memory>
#include <numeric>
#include <optional>
#include <random>

#include "parcelon/codec/HexEncoder.h"
#include "parcelon/kernels/Base64Alphabet.h"
#include "parcelon/piece/LineReader.h"
#include "parcelon/piece/TextRules.h"
#include "parcelon/share/Field.h"
#include "parcelon/share/RowDecoder.h"

namespace parcelon {
namespace {

struct OcrForm {
    std::string_view text;
    char is;
};

// What OCR gives for a piece's character and nothing else in a data line, as its counts showed.
constexpr std::string_view POUND_SIGN = "\xC2\xA3";
constexpr std::array<OcrForm, 5> OCR_FORMS = {{
    {"@", '0'},
    {"\xC2\xA3", 'f'},  // pound sign
    {"\xC2\xA5", 'Y'},  // yen sign
    {"\xC3\xA9", '6'},  // e with acute
    {"\xEF\xBF\xBD", ERASED_CHARACTER},  // the replacement character
}};

// The repair is made for the few pages a printout has; beyond this the rebuild reads as always.
constexpr std::uint64_t MOST_TEXT = 4 << 20;
constexpr std::size_t MOST_PIECES = 255;
// A line longer or shorter than the grid by more than this is erased whole.
constexpr int MOST_SHIFT = 8;
constexpr int MOST_ROUNDS = 24;
// Rows are decoded from lists of values only for files of few pieces needed: each try interpolates.
constexpr int MOST_LISTED_NEEDED = 64;
constexpr std::size_t WORDS_PER_LINE = FULL_LINE_DATA / 2;
constexpr std::size_t HEADER_WORDS = STREAM_HEADER_SIZE / 2;  // NEEDED and PIECENO, before the rows

// The alignment's costs, in tenths of an erased value: a value read that differs from its row's
// decoded one, one that cannot be read, and a character inserted or dropped where OCR seldom does
// so and where it often does (a doubled or confused pair).
constexpr int MISMATCH = 10;
constexpr int UNREADABLE = 6;
constexpr int SHIFT = 3;
constexpr int LIKELY_SHIFT = 1;
// What a word read at a doubtful shift adds to its suspicion: more than any word's characters give.
constexpr int DOUBTFUL = 16;

int CharacterValue(char c) {
    if (c == '=') return 0;  // padding, in a last line
    const byte value = kernels::BASE64_VALUES[static_cast<byte>(c)];
    return value == kernels::NO_BASE64_VALUE ? -1 : value;
}

// How often OCR reads another character for c: 3 for the 0/O/o/Q/D and 1/l/I/L families, 0 never.
int Suspicion(char c) {
    constexpr std::string_view OFTEN = "0OoQD1lIL", SOMETIMES = "iJjUuKkSs5", SELDOM = "VvWwZz2CcXx+tqgfYy";
    if (OFTEN.find(c) != std::string_view::npos) return 3;
    if (SOMETIMES.find(c) != std::string_view::npos) return 2;
    if (SELDOM.find(c) != std::string_view::npos) return 1;
    return 0;
}

// The families of characters OCR takes for one another, as its counts showed.
constexpr std::string_view CONFUSED[] = {"0OoQD", "1lILiJT", "5Ss8", "uU", "vV", "wW", "kK", "zZ2", "cCe", "xX", "jJ4", "JUdI",
                                         "qgQ9G", "+t", "pP", "yY", "mM", "nN", "hH", "fFE", "bD6", "9IO", "8B"};

// Two neighbours OCR may have made of one printed character: a doubled one, a case pair or confused
// shapes, or one it could not read.
bool MayBeOneCharacter(char a, char b) {
    if (a == b || a == ERASED_CHARACTER || b == ERASED_CHARACTER) return true;
    // The pairs OCR's insertions made, fewer than the characters it reads for others (CONFUSED):
    // the wider families put likely places all over a line and blur the alignment.
    constexpr std::string_view PAIRS[] = {"0OoQD", "1lILi", "5Ss", "uU", "vV", "wW", "kK", "zZ2", "cC", "xX",
                                          "jJ", "JU", "qg", "+t", "pP", "yY", "mM", "nN", "hH", "JId"};
    for (const std::string_view family : PAIRS)
        if (family.find(a) != std::string_view::npos && family.find(b) != std::string_view::npos) return true;
    return false;
}

// The grid characters of word j: bits 16j .. 16j + 15 of the line lie in characters first .. last.
std::size_t FirstCharacter(std::size_t j) { return 16 * j / 6; }
std::size_t LastCharacter(std::size_t j) { return (16 * j + 15) / 6; }

// Word j of a line read with its characters `shift` places off the grid; -1 when one cannot be read.
std::int32_t WordAt(std::string_view line, std::size_t j, int shift) {
    const long first = static_cast<long>(FirstCharacter(j)) + shift, last = static_cast<long>(LastCharacter(j)) + shift;
    if (first < 0 || last >= static_cast<long>(line.size())) return -1;
    std::uint32_t bits = 0;
    for (long i = first; i <= last; ++i) {
        const int value = CharacterValue(line[static_cast<std::size_t>(i)]);
        if (value < 0) return -1;
        bits = bits << 6 | static_cast<std::uint32_t>(value);
    }
    // The characters hold 6 * count bits, of which the word's 16 begin 16j - 6 * first grid character in.
    const std::size_t held = 6 * static_cast<std::size_t>(last - first + 1), before = 16 * j - 6 * FirstCharacter(j);
    return static_cast<std::int32_t>(bits >> (held - before - 16) & 0xFFFF);
}


// The characters c may have been printed as, c first; every character for one that could not be read.
std::string PrintedAs(char c) {
    if (c == ERASED_CHARACTER) {
        std::string every;
        for (int i = 0; i < 256; ++i)
            if (kernels::BASE64_VALUES[static_cast<std::size_t>(i)] != kernels::NO_BASE64_VALUE) every += static_cast<char>(i);
        return every;
    }
    std::string printed(1, c);
    for (const std::string_view family : CONFUSED)
        if (family.find(c) != std::string_view::npos)
            for (const char other : family)
                if (printed.find(other) == std::string::npos) printed += other;
    return printed;
}

// The values of word j that the grid characters span may stand for: each character as itself or as
// one it may have been printed as, every combination while they are few, else one changed at a time.
constexpr std::size_t MOST_COMBINATIONS = 64;
void AddAlternatives(std::string_view span, std::size_t j, std::vector<std::int32_t>& list) {
    std::vector<std::string> printed;
    std::size_t combinations = 1;
    for (const char c : span) {
        printed.push_back(PrintedAs(c));
        combinations = std::min<std::size_t>(combinations * printed.back().size(), MOST_COMBINATIONS + 1);
    }
    // WordAt reads word j from its grid characters: the trial is put in their place.
    std::string trial(span), grid;
    const auto add = [&]() {
        grid.assign(FirstCharacter(j), 'A');
        grid += trial;
        const std::int32_t v = WordAt(grid, j, 0);
        if (v >= 0) list.push_back(v);
    };
    if (combinations <= MOST_COMBINATIONS) {
        std::vector<std::size_t> choice(span.size(), 0);
        for (;;) {
            for (std::size_t i = 0; i < span.size(); ++i) trial[i] = printed[i][choice[i]];
            add();
            std::size_t i = 0;
            while (i < span.size() && ++choice[i] == printed[i].size()) choice[i++] = 0;
            if (i == span.size()) break;
        }
        return;
    }
    for (std::size_t i = 0; i < span.size(); ++i) {
        for (const char c : printed[i]) {
            trial[i] = c;
            add();
        }
        trial[i] = span[i];
    }
}

int WordSuspicion(std::string_view line, std::size_t j, int shift) {
    int sum = 0;
    for (std::size_t i = FirstCharacter(j); i <= LastCharacter(j); ++i)
        sum += Suspicion(line[static_cast<std::size_t>(static_cast<long>(i) + shift)]);  // WordAt read them
    return sum;
}

// One piece's words as read, the stream's header words first: -1 where a word cannot be read.
struct Reading {
    std::vector<std::int32_t> value;
    std::vector<std::uint8_t> suspicion;
};

// The lines every piece shares.
struct Grid {
    std::uint64_t lines = 0;
    std::size_t lastLength = 0;
    std::size_t lastBytes = 0;
    std::size_t Length(std::uint64_t l) const { return l + 1 == lines ? lastLength : BASE64_LINE_LENGTH; }
    std::size_t Words(std::uint64_t l) const { return (l + 1 == lines ? lastBytes : FULL_LINE_DATA) / 2; }
    std::size_t TotalWords() const { return static_cast<std::size_t>(lines - 1) * WORDS_PER_LINE + lastBytes / 2; }
};

struct Body {
    std::vector<std::string> lines;
    bool fits = false;  // it has the grid's number of lines
};

Body ReadBody(const PieceCheck& piece, std::uint64_t lines) {
    LineReader reader(piece.text);
    Body body;
    std::string_view line;
    for (int i = 0; i < HEADER_LINES; ++i)
        if (!reader.Next(line)) return body;
    while (reader.Next(line) && line != PIECE_END_LINE) {
        if (body.lines.size() == lines) return body;  // more lines than the others
        body.lines.emplace_back(line);
    }
    body.fits = body.lines.size() == lines;
    return body;
}

// Reads a line as found into the `words` words of a grid line of `length` characters (value, with
// their suspicion), truth holding those of rows decoded already: as it is when it has that length,
// else realigned. The realignment chooses, word by word, how many characters were inserted (or dropped)
// before it, never fewer further on, at the least cost: words that differ from their decoded row's
// value, words that cannot be read, and the shifts, cheaper at a pair OCR may have made of one
// character. A word is read only where every alignment of least cost reads it at the same shift;
// the words at a shift are erased unless a decoded row confirms them.
void ReadLine(std::string_view line, std::size_t length, std::size_t words, const std::int32_t* truth, std::int32_t* value,
              std::uint8_t* suspicion) {
    const long d = static_cast<long>(line.size()) - static_cast<long>(length);
    const auto set = [&](std::size_t j, int shift) {
        value[j] = WordAt(line, j, shift);
        suspicion[j] = value[j] < 0 ? 0 : static_cast<std::uint8_t>(WordSuspicion(line, j, shift));
    };
    if (d == 0) {
        for (std::size_t j = 0; j < words; ++j) set(j, 0);
        return;
    }
    if (d > MOST_SHIFT || d < -MOST_SHIFT || words == 0) {
        std::fill_n(value, words, -1);
        std::fill_n(suspicion, words, 0);
        return;
    }
    const int states = static_cast<int>(d < 0 ? -d : d) + 1;
    const auto shiftOf = [&](int k) { return d > 0 ? k : -k; };
    const auto stateCost = [&](std::size_t j, int k) {
        const std::int32_t v = WordAt(line, j, shiftOf(k));
        if (v < 0) return UNREADABLE;
        return truth[j] < 0 || truth[j] == v ? 0 : MISMATCH;
    };
    // Moving from k to k2 between words j - 1 and j.
    const auto moveCost = [&](std::size_t j, int k, int k2) {
        if (k2 == k) return 0;
        bool likely = false;
        if (d > 0) {
            const long lo = std::max<long>(1, static_cast<long>(LastCharacter(j - 1)) + shiftOf(k) - 1);
            const long hi = std::min<long>(static_cast<long>(line.size()) - 1, static_cast<long>(FirstCharacter(j)) + shiftOf(k2) + 1);
            for (long i = lo; i <= hi && !likely; ++i)
                likely = MayBeOneCharacter(line[static_cast<std::size_t>(i - 1)], line[static_cast<std::size_t>(i)]);
        }
        // A pair stands for one character inserted; any more there are as unlikely as anywhere.
        return likely ? LIKELY_SHIFT + (k2 - k - 1) * SHIFT : (k2 - k) * SHIFT;
    };
    constexpr int NONE = std::numeric_limits<int>::max() / 4;
    const std::size_t S = static_cast<std::size_t>(states);
    std::vector<int> forward(words * S, NONE), backward(words * S, NONE);
    for (int k = 0; k < states; ++k) forward[static_cast<std::size_t>(k)] = k * SHIFT + stateCost(0, k);
    for (std::size_t j = 1; j < words; ++j)
        for (int k2 = 0; k2 < states; ++k2) {
            int best = NONE;
            for (int k = 0; k <= k2; ++k) best = std::min(best, forward[(j - 1) * S + static_cast<std::size_t>(k)] + moveCost(j, k, k2));
            forward[j * S + static_cast<std::size_t>(k2)] = best + stateCost(j, k2);
        }
    for (int k = 0; k < states; ++k) backward[(words - 1) * S + static_cast<std::size_t>(k)] = (states - 1 - k) * SHIFT;
    for (std::size_t j = words - 1; j > 0; --j)
        for (int k = 0; k < states; ++k) {
            int best = NONE;
            for (int k2 = k; k2 < states; ++k2)
                best = std::min(best, moveCost(j, k, k2) + stateCost(j, k2) + backward[j * S + static_cast<std::size_t>(k2)]);
            backward[(j - 1) * S + static_cast<std::size_t>(k)] = best;
        }
    int least = NONE;
    for (int k = 0; k < states; ++k) least = std::min(least, forward[static_cast<std::size_t>(k)] + backward[static_cast<std::size_t>(k)]);
    std::vector<int> chosen(words, -1);
    for (std::size_t j = 0; j < words; ++j) {
        int ways = 0, fewest = -1, most = -1;
        for (int k = 0; k < states; ++k)
            if (forward[j * S + static_cast<std::size_t>(k)] + backward[j * S + static_cast<std::size_t>(k)] == least) {
                ++ways, most = k;
                if (fewest < 0) fewest = k;
            }
        if (ways == 1) {
            chosen[j] = most;
            set(j, shiftOf(most));
            continue;
        }
        // Alignments of least cost differ here: the word is read as the one nearer to its end of the
        // line places it, which an insertion further in leaves right, and taken for a doubtful value.
        set(j, shiftOf(2 * j < words ? fewest : most));
        if (value[j] >= 0) suspicion[j] = static_cast<std::uint8_t>(suspicion[j] + DOUBTFUL);
    }
    // Where the shift changes, a word holds characters from both sides of the inserted one.
    for (std::size_t j = 1; j < words; ++j)
        if (chosen[j] >= 0 && chosen[j - 1] >= 0 && chosen[j] != chosen[j - 1])
            for (const std::size_t w : {j - 1, j})
                if (truth[w] < 0 || truth[w] != value[w]) value[w] = -1, suspicion[w] = 0;
}

// Decodes rows from the values of every piece, trying with the most suspicious values erased when
// the values as read do not decode. A row counts as decoded only when the polynomial found agrees
// with more than `needed` values, so that it is not merely the one through the values left. Owns
// the decoders of the erasure sets met lately, within CACHE_WORDS, and spends at most SEARCH_BUDGET.
class RowSolver {
public:
    RowSolver(int needed, std::vector<word16> positions) : needed(needed), positions(std::move(positions)) {}

    // values: one per piece, -1 where erased. On success fills erased (the set that decoded) and truth.
    bool Solve(const std::vector<std::int32_t>& values, const std::vector<std::uint8_t>& suspicion, bool tryErasing,
               std::vector<bool>& erased, std::vector<std::int32_t>& truth) {
        const std::size_t n = positions.size();
        erased.assign(n, false);
        std::vector<std::size_t> order;
        for (std::size_t p = 0; p < n; ++p) {
            if (values[p] < 0) erased[p] = true;
            else if (suspicion[p] > 0) order.push_back(p);
        }
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return suspicion[a] > suspicion[b]; });
        const std::size_t present = static_cast<std::size_t>(std::count(erased.begin(), erased.end(), false));
        for (std::size_t k = 0; k <= (tryErasing ? order.size() : 0); ++k) {
            if (k != 0) erased[order[k - 1]] = true;
            if (present - k < static_cast<std::size_t>(needed) || (k != 0 && !Spend())) break;
            if (Decode(values, erased, tryErasing, truth)) return true;
        }
        return false;
    }

    // Decodes a row from what each piece's characters may have been (lists[p], the value as read
    // among them): a polynomial through `needed` values as read of the least suspicious pieces,
    // tried for several choices of them, that the lists of `needed` + LIST_AGREEING pieces hold. chosen
    // gets each piece's listed value on it, or -1.
    bool SolveFromLists(const std::vector<std::int32_t>& values, const std::vector<std::uint8_t>& suspicion,
                        const std::vector<std::vector<std::int32_t>>& lists, std::uint32_t seed, std::vector<std::int32_t>& chosen,
                        std::vector<std::int32_t>& truth) {
        const std::size_t n = positions.size(), m = static_cast<std::size_t>(needed);
        std::vector<std::size_t> pool;
        for (std::size_t p = 0; p < n; ++p)
            if (values[p] >= 0) pool.push_back(p);
        const std::size_t listed = static_cast<std::size_t>(std::count_if(lists.begin(), lists.end(), [](const auto& l) { return !l.empty(); }));
        if (pool.size() < m || listed < m + LIST_AGREEING) return false;  // too few to agree
        std::stable_sort(pool.begin(), pool.end(), [&](std::size_t a, std::size_t b) { return suspicion[a] < suspicion[b]; });
        pool.resize(std::min(pool.size(), m + LIST_POOL_EXTRA));
        std::minstd_rand random(seed + 1);
        std::vector<bool> erased(n);
        for (int attempt = 0; attempt < LIST_ATTEMPTS && Spend(); ++attempt) {
            // The first choice is the least suspicious; then any `needed` of the pool, drawn.
            for (std::size_t i = 0; attempt != 0 && i < m; ++i)
                std::swap(pool[i], pool[i + random() % (pool.size() - i)]);
            std::fill(erased.begin(), erased.end(), true);
            for (std::size_t i = 0; i < m; ++i) erased[pool[i]] = false;
            if (!Decode(values, erased, false, truth)) continue;
            std::size_t agreeing = 0;
            for (std::size_t p = 0; p < n; ++p)
                agreeing += std::find(lists[p].begin(), lists[p].end(), truth[p]) != lists[p].end();
            if (agreeing < m + LIST_AGREEING) continue;
            chosen.assign(n, -1);
            for (std::size_t p = 0; p < n; ++p)
                if (std::find(lists[p].begin(), lists[p].end(), truth[p]) != lists[p].end()) chosen[p] = truth[p];
            return true;
        }
        return false;
    }

private:
    // The searches stop when they have cost this much, in values times `needed`: about a second.
    static constexpr std::uint64_t SEARCH_BUDGET = std::uint64_t{1} << 28;
    static constexpr std::size_t CACHE_WORDS = std::size_t{1} << 22;
    bool Spend() {
        spent += positions.size() * static_cast<std::uint64_t>(needed);
        return spent <= SEARCH_BUDGET;
    }

    // A polynomial through `needed` values agrees with this many more of the lists only if it is the
    // row's: a list holds a wrong polynomial's value by chance about once in 65521 / its length.
    static constexpr std::size_t LIST_AGREEING = 5;
    static constexpr std::size_t LIST_POOL_EXTRA = 12;
    static constexpr int LIST_ATTEMPTS = 20000;

    bool Decode(const std::vector<std::int32_t>& values, const std::vector<bool>& erased, bool strict, std::vector<std::int32_t>& truth) {
        std::string key(erased.size(), '0');
        std::vector<word16> kept, present;
        for (std::size_t p = 0; p < erased.size(); ++p)
            if (!erased[p]) key[p] = '1', kept.push_back(static_cast<word16>(values[p])), present.push_back(positions[p]);
        // Each decoder holds about count * needed words: the cache stays within some megabytes.
        if (cache.size() * positions.size() * static_cast<std::size_t>(needed) > CACHE_WORDS) cache.clear();
        std::unique_ptr<RowDecoder>& decoder = cache[key];
        if (!decoder) decoder = std::make_unique<RowDecoder>(needed, present.data(), static_cast<int>(present.size()));
        coefficients.resize(static_cast<std::size_t>(needed));
        const RowDecoder::Result result = decoder->Decode(kept.data(), coefficients.data());
        if (result.status == RowDecoder::Status::Failed) return false;
        // present - wrong values lie on the polynomial: more than needed of them, or it proves nothing.
        if (strict && present.size() - result.wrong.size() <= static_cast<std::size_t>(needed)) return false;
        truth.resize(positions.size());
        for (std::size_t p = 0; p < positions.size(); ++p)
            truth[p] = static_cast<std::int32_t>(Horner(coefficients.data(), needed, positions[p]));
        return true;
    }

    int needed;
    std::vector<word16> positions;
    std::map<std::string, std::unique_ptr<RowDecoder>> cache;
    std::uint64_t spent = 0;
    std::vector<word16> coefficients;
};

// The '=' that end a last line as read, when they can be told: its characters are Base64 ones or
// ERASED_CHARACTER, and the one before its padding, where there is room for more, was read (an
// erased one might have been a '='). A line whose lost bytes alone were erased still tells it.
std::optional<std::size_t> LastLinePadding(std::string_view line) {
    if (line.empty() || line.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    while (padding < 2 && line[line.size() - 1 - padding] == '=') ++padding;
    const std::string_view characters = line.substr(0, line.size() - padding);
    if (padding < 2 && !characters.empty() && characters.back() == ERASED_CHARACTER) return std::nullopt;
    for (const char c : characters)
        if (c != ERASED_CHARACTER && kernels::BASE64_VALUES[static_cast<byte>(c)] == kernels::NO_BASE64_VALUE) return std::nullopt;
    return padding;
}

// The bytes a last line of that length holds, from the pieces whose last line tells its padding;
// a whole line's worth when none does.
std::size_t LastLineBytes(const std::vector<Body>& bodies, std::size_t lastLength) {
    std::map<std::size_t, int> votes;
    for (const Body& body : bodies) {
        if (!body.fits || body.lines.empty() || body.lines.back().size() != lastLength) continue;
        const std::optional<std::size_t> padding = LastLinePadding(body.lines.back());
        if (padding) ++votes[lastLength / 4 * 3 - *padding];  // four characters hold three bytes, less one a '='
    }
    if (votes.empty()) return lastLength / 4 * 3;
    return std::max_element(votes.begin(), votes.end(), [](const auto& a, const auto& b) { return a.second < b.second; })->first;
}

// The words as the rebuild reads the lines today: a line of the wrong length or with a character
// outside the alphabet is erased whole.
Reading ReadAsToday(const Body& body, const Grid& grid) {
    Reading reading{std::vector<std::int32_t>(grid.TotalWords(), -1), std::vector<std::uint8_t>(grid.TotalWords(), 0)};
    if (!body.fits) return reading;
    for (std::uint64_t l = 0; l < grid.lines; ++l) {
        const std::string& line = body.lines[l];
        if (line.size() != grid.Length(l) || !IsWellFormedDataLine(line)) continue;
        for (std::size_t j = 0; j < grid.Words(l); ++j) reading.value[l * WORDS_PER_LINE + j] = WordAt(line, j, 0);
    }
    return reading;
}

// The repair of one file's candidates: reads their bodies once, then realigns and decodes in rounds,
// each round's decoded rows guiding the next one's alignment. Owns the bodies, the readings and the
// decoded values; borrows the candidates.
class Repair {
public:
    Repair(const std::vector<const PieceCheck*>& candidates, int needed, const Grid& grid, std::vector<Body> bodies)
        : candidates(candidates), needed(needed), grid(grid), bodies(std::move(bodies)), n(candidates.size()),
          solver(needed, PositionsOf(candidates)), rows(grid.TotalWords() - HEADER_WORDS), listDecoding(needed <= MOST_LISTED_NEEDED) {}

    bool TodayDecodes() {
        std::vector<Reading> today;
        for (const Body& body : bodies) today.push_back(ReadAsToday(body, grid));
        std::vector<std::int32_t> values(n), truth;
        std::vector<std::uint8_t> suspicion(n, 0);
        std::vector<bool> erased;
        for (std::size_t r = 0; r < rows; ++r) {
            for (std::size_t p = 0; p < n; ++p) values[p] = today[p].value[r + HEADER_WORDS];
            if (!solver.Solve(values, suspicion, false, erased, truth)) return false;
        }
        return true;
    }

    std::vector<std::vector<RepairedLine>> Run() {
        truth.assign(n, std::vector<std::int32_t>(grid.TotalWords(), -1));
        for (std::size_t p = 0; p < n; ++p) {
            truth[p][0] = needed;
            truth[p][1] = candidates[p]->header.pieceNo;
        }
        readings.assign(n, Reading{std::vector<std::int32_t>(grid.TotalWords(), -1), std::vector<std::uint8_t>(grid.TotalWords(), 0)});
        decoded.assign(rows, false);
        listed.assign(rows, {});
        for (int round = 0; round < MOST_ROUNDS; ++round) {
            ReadAll();
            if (SolveRows() == 0) break;
        }
        ReadAll();
        return Output();
    }

private:
    static std::vector<word16> PositionsOf(const std::vector<const PieceCheck*>& candidates) {
        std::vector<word16> positions;
        for (const PieceCheck* piece : candidates) positions.push_back(static_cast<word16>(piece->header.pieceNo));
        return positions;
    }

    void ReadAll() {
        for (std::size_t p = 0; p < n; ++p) {
            if (!bodies[p].fits) continue;
            for (std::uint64_t l = 0; l < grid.lines; ++l) {
                const std::size_t at = static_cast<std::size_t>(l) * WORDS_PER_LINE;
                ReadLine(bodies[p].lines[l], grid.Length(l), grid.Words(l), truth[p].data() + at, readings[p].value.data() + at,
                         readings[p].suspicion.data() + at);
            }
        }
    }

    // Decodes the rows not decoded yet; how many it decoded.
    std::size_t SolveRows() {
        std::size_t solved = 0;
        std::vector<std::int32_t> values(n), found;
        std::vector<std::uint8_t> suspicion(n);
        std::vector<bool> erased;
        std::vector<std::vector<std::int32_t>> lists(n);
        for (std::size_t r = 0; r < rows; ++r) {
            if (decoded[r]) continue;
            Gather(r, values, suspicion);
            if (!solver.Solve(values, suspicion, true, erased, found)) {
                if (!listDecoding) continue;
                for (std::size_t p = 0; p < n; ++p) ListValues(p, r + HEADER_WORDS, lists[p]);
                if (!solver.SolveFromLists(values, suspicion, lists, static_cast<std::uint32_t>(r), listed[r], found)) continue;
            }
            decoded[r] = true;
            ++solved;
            for (std::size_t p = 0; p < n; ++p) truth[p][r + HEADER_WORDS] = found[p];
        }
        return solved;
    }

    // What word w of piece p may hold: its value as read, then the values its characters give at each
    // shift the line's length allows and with the characters OCR confuses them with.
    void ListValues(std::size_t p, std::size_t w, std::vector<std::int32_t>& list) const {
        list.clear();
        if (readings[p].value[w] >= 0) list.push_back(readings[p].value[w]);
        if (!bodies[p].fits) return;
        const std::uint64_t l = w / WORDS_PER_LINE;
        const std::size_t j = w % WORDS_PER_LINE;
        const std::string& line = bodies[p].lines[static_cast<std::size_t>(l)];
        const long d = static_cast<long>(line.size()) - static_cast<long>(grid.Length(l));
        if (d > MOST_SHIFT || d < -MOST_SHIFT) return;
        std::string span;
        for (long shift = std::min<long>(0, d); shift <= std::max<long>(0, d); ++shift) {
            const long first = static_cast<long>(FirstCharacter(j)) + shift, last = static_cast<long>(LastCharacter(j)) + shift;
            if (first < 0 || last >= static_cast<long>(line.size())) continue;
            span.assign(line, static_cast<std::size_t>(first), static_cast<std::size_t>(last - first + 1));
            AddAlternatives(span, j, list);
        }
        std::sort(list.begin() + (list.empty() ? 0 : 1), list.end());
        list.erase(std::unique(list.begin() + (list.empty() ? 0 : 1), list.end()), list.end());
    }

    void Gather(std::size_t r, std::vector<std::int32_t>& values, std::vector<std::uint8_t>& suspicion) const {
        for (std::size_t p = 0; p < n; ++p) {
            values[p] = readings[p].value[r + HEADER_WORDS];
            suspicion[p] = readings[p].suspicion[r + HEADER_WORDS];
        }
    }

    // The final readings, each row with the erasures that let it decode.
    std::vector<std::vector<RepairedLine>> Output() {
        std::vector<std::vector<RepairedLine>> repaired(n, std::vector<RepairedLine>(static_cast<std::size_t>(grid.lines)));
        for (std::vector<RepairedLine>& lines : repaired) lines.back().length = grid.lastBytes;
        std::vector<std::int32_t> values(n), found;
        std::vector<std::uint8_t> suspicion(n);
        std::vector<bool> erased;
        std::vector<std::vector<bool>> rowErased(rows);
        for (std::size_t r = 0; r < rows; ++r) {
            Gather(r, values, suspicion);
            if (solver.Solve(values, suspicion, true, erased, found)) {
                rowErased[r] = erased;
            } else if (!listed[r].empty()) {
                // The values the lists gave are the ones the row decodes from; the others are erased.
                for (std::size_t p = 0; p < n; ++p) {
                    readings[p].value[r + HEADER_WORDS] = listed[r][p];
                    erased[p] = listed[r][p] < 0;
                }
                rowErased[r] = erased;
            }
        }
        for (std::size_t p = 0; p < n; ++p)
            for (std::size_t w = 0; w < grid.TotalWords(); ++w) {
                RepairedLine& line = repaired[p][w / WORDS_PER_LINE];
                const std::size_t j = w % WORDS_PER_LINE;
                const std::int32_t v = readings[p].value[w];
                const bool rowErases = w >= HEADER_WORDS && !rowErased[w - HEADER_WORDS].empty() && rowErased[w - HEADER_WORDS][p];
                if (v < 0 || rowErases) {
                    line.erasedWords |= std::uint32_t{1} << j;
                    continue;
                }
                line.bytes[2 * j] = static_cast<byte>(v >> 8);
                line.bytes[2 * j + 1] = static_cast<byte>(v & 0xFF);
            }
        return repaired;
    }

    const std::vector<const PieceCheck*>& candidates;
    int needed;
    Grid grid;
    std::vector<Body> bodies;
    std::size_t n;
    RowSolver solver;
    std::size_t rows;
    std::vector<std::vector<std::int32_t>> truth;  // per piece, per word: its row's decoded value, or -1
    std::vector<Reading> readings;
    std::vector<bool> decoded;
    // Per row decoded from the lists, the value each piece's list gave, or -1; empty for the others.
    std::vector<std::vector<std::int32_t>> listed;
    bool listDecoding;
};

// A character of a start, end or header line with OCR's confusions folded into one form.
char Folded(char c) {
    c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    switch (c) {
        case 'O': case 'Q': case 'D': case '@': return '0';
        case 'I': case 'L': case '|': case '!': return '1';
        case 'S': return '5';
        case ';': return ':';
        default: return c;
    }
}

std::string CollapsedWords(std::string_view line) {
    std::string words;
    for (const char c : line) {
        if (IsBlank(c)) {
            if (!words.empty() && words.back() != ' ') words += ' ';
            continue;
        }
        words += c;
    }
    if (!words.empty() && words.back() == ' ') words.pop_back();
    return words;
}


// Whether a and b, folded, differ by at most one character added, lost or changed.
bool AtMostOneEditApart(std::string_view a, std::string_view b) {
    if (a.size() > b.size()) std::swap(a, b);
    if (b.size() - a.size() > 1) return false;
    const auto same = [](char x, char y) { return Folded(x) == Folded(y); };
    std::size_t front = 0;
    while (front < a.size() && same(a[front], b[front])) ++front;
    if (front == a.size()) return true;  // the same, or b one longer at its end
    // After the first difference the rest is the same: b's character there added, or a's changed.
    const std::size_t skip = a.size() == b.size() ? 1 : 0;
    return std::equal(a.begin() + static_cast<std::ptrdiff_t>(front + skip), a.end(), b.begin() + static_cast<std::ptrdiff_t>(front + 1), same);
}

// Whether word is label (its blanks left out) under the fold, or with one character OCR added, lost
// or read as another where the label is long enough to stay unlike the others.
bool IsLabel(std::string_view word, std::string_view label) {
    constexpr std::size_t LONG_LABEL = 6;
    while (!label.empty() && label.front() == ' ') label.remove_prefix(1);
    while (!label.empty() && label.back() == ' ') label.remove_suffix(1);
    if (word.size() == label.size() &&
        std::equal(word.begin(), word.end(), label.begin(), [](char a, char b) { return Folded(a) == Folded(b); }))
        return true;
    return label.size() >= LONG_LABEL && AtMostOneEditApart(word, label);
}

// A checksum as read, too long by a few digits, with the digits OCR read twice taken out: OCR reads
// one printed digit as a run of two or three of its forms (O0 or O0O for a 0). Where one run of one
// digit holds two forms, the surplus comes out of it; else, one digit too many, a run of the same
// form, the only run there is.
void DropDigitsReadTwice(std::string& plain, const std::string& read) {
    const std::size_t surplus = plain.size() - CHECKSUM_TEXT_LENGTH;
    std::size_t mixedRuns = 0, mixedAt = 0, mixedLength = 0, runs = 0, runAt = 0;
    for (std::size_t i = 0; i < plain.size();) {
        std::size_t end = i + 1;
        bool mixed = false;
        for (; end < plain.size() && plain[end] == plain[i]; ++end) mixed |= read[end] != read[i];
        if (end - i >= 2) {
            ++runs, runAt = i;
            if (mixed) ++mixedRuns, mixedAt = i, mixedLength = end - i;
        }
        i = end;
    }
    if (mixedRuns == 1 && mixedLength > surplus) plain.erase(mixedAt, surplus);
    else if (mixedRuns == 0 && surplus == 1 && runs == 1) plain.erase(runAt, 1);
}

// A number or checksum with the confusions undone; a hex digit stays one, so D stays D there.
std::string Unconfused(std::string_view value, bool hex) {
    std::string plain, read;  // read: the character each of plain's came from, upper case
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        const char upper = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        read += upper;
        if (hex && value.substr(i).starts_with(POUND_SIGN)) {
            plain += 'E';  // what a printed E becomes, where no f can be
            i += POUND_SIGN.size() - 1;
        } else if (hex && upper >= 'A' && upper <= 'F') {
            plain += upper;
        } else if (hex && upper == 'G') {
            plain += '6';
        } else {
            plain += Folded(c);
        }
    }
    if (hex && plain.size() > CHECKSUM_TEXT_LENGTH) DropDigitsReadTwice(plain, read);
    return plain;
}

// A checksum as OCR read it, its confusions undone: its characters that are no hex digit erased,
// or all of them when it has not 8 characters, since then none is known to be in its place.
std::string ChecksumAsRead(std::string_view value) {
    std::string plain = Unconfused(value, true);
    if (plain.size() != CHECKSUM_TEXT_LENGTH) return std::string(CHECKSUM_TEXT_LENGTH, ERASED_CHARACTER);
    for (char& c : plain)
        if (HexDigitValue(c) < 0) c = ERASED_CHARACTER;
    return plain;
}

}  // namespace

std::vector<std::int32_t> RealignedWords(std::string_view line, std::size_t length, std::span<const std::int32_t> known) {
    const std::size_t words = length * 6 / 16;
    std::vector<std::int32_t> truth(words, -1), value(words, -1);
    std::copy_n(known.begin(), std::min(known.size(), words), truth.begin());
    std::vector<std::uint8_t> suspicion(words, 0);
    ReadLine(line, length, words, truth.data(), value.data(), suspicion.data());
    for (std::size_t j = 0; j < words; ++j)
        if (suspicion[j] >= DOUBTFUL) value[j] = -1;  // the repair tries these only where a row needs it
    return value;
}

bool MayBeOcrConfusedHex(std::string_view a, std::string_view b) {
    if (a.size() != b.size() || a == b) return false;
    constexpr std::string_view FAMILIES[] = {"E65", "B8", "D0", "68", "E8", "B6"};
    std::size_t differing = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] == b[i]) continue;
        const bool confused = std::any_of(std::begin(FAMILIES), std::end(FAMILIES), [&](std::string_view f) {
            return f.find(a[i]) != std::string_view::npos && f.find(b[i]) != std::string_view::npos;
        });
        if (!confused || ++differing > 2) return false;
    }
    return true;
}

bool IsOcrFrameLine(std::string_view line, std::string_view frame) {
    if (line.empty() || line.front() != '<' || line.size() > 2 * frame.size()) return false;
    const std::string words = CollapsedWords(line);
    if (words.size() != frame.size()) return false;
    // A round digit of the version OCR may read as a 6 or a 9; the frame lines hold no other digit.
    const auto same = [](char read, char written) {
        return Folded(read) == Folded(written) || (written == '0' && (read == '6' || read == '9'));
    };
    return std::equal(words.begin(), words.end(), frame.begin(), same);
}

bool RepairOcrHeaderLines(std::span<std::string, 3> lines) {
    const std::string name = CollapsedWords(lines[0]);
    const std::vector<std::string_view> counts = SpaceSeparatedWords(lines[1]), sums = SpaceSeparatedWords(lines[2]);
    const std::string_view nameLabel = std::string_view(name).substr(0, std::min(name.size(), name.find(' ')));
    if (!IsLabel(nameLabel, FILENAME_LABEL) || counts.size() != 8 || sums.size() != 4) return false;
    const std::string_view encoding = ENCODING_FIELD.substr(0, ENCODING_FIELD.find(':') + 1);
    if (!IsLabel(counts[0], PIECENO_LABEL) || !IsLabel(counts[2], NEEDED_LABEL) || !IsLabel(counts[4], TOTAL_LABEL) ||
        !IsLabel(counts[6], encoding) || !IsLabel(counts[7], ENCODING_FIELD.substr(encoding.size())) ||
        !IsLabel(sums[0], FILECRC_LABEL) || !IsLabel(sums[2], PIECECRC_LABEL))
        return false;
    lines[0] = std::string(FILENAME_LABEL) + std::string(TrimmedBlanks(std::string_view(lines[0]).substr(lines[0].find(nameLabel) + nameLabel.size())));
    lines[1] = std::string(PIECENO_LABEL) + Unconfused(counts[1], false) + std::string(NEEDED_LABEL) + Unconfused(counts[3], false) +
               std::string(TOTAL_LABEL) + Unconfused(counts[5], false) + std::string(ENCODING_FIELD);
    lines[2] = std::string(FILECRC_LABEL) + ChecksumAsRead(sums[1]) + std::string(PIECECRC_LABEL) + ChecksumAsRead(sums[3]);
    return true;
}

std::string_view OcrDataLine(std::string_view line, std::string& scratch) {
    const bool holdsForm = std::any_of(line.begin(), line.end(), [](char c) { return c == '@' || static_cast<byte>(c) >= 0x80; });
    if (!holdsForm) return line;
    scratch.clear();
    for (std::size_t i = 0; i < line.size();) {
        const auto form = std::find_if(OCR_FORMS.begin(), OCR_FORMS.end(), [&](const OcrForm& f) { return line.substr(i).starts_with(f.text); });
        if (form == OCR_FORMS.end()) {
            scratch += line[i++];
            continue;
        }
        scratch += form->is;
        i += form->text.size();
    }
    return scratch;
}

std::vector<std::vector<RepairedLine>> RepairOcrLines(const std::vector<const PieceCheck*>& candidates, int needed,
                                                      std::uint64_t lines, std::size_t lastLength) {
    if (candidates.size() <= static_cast<std::size_t>(needed) || candidates.size() > MOST_PIECES || lines == 0 ||
        lastLength == 0 || lastLength % 4 != 0 || needed < 1)
        return {};
    std::uint64_t text = 0;
    for (const PieceCheck* piece : candidates) text += TextLength(piece->text);
    if (text > MOST_TEXT) return {};
    std::vector<Body> bodies;
    for (const PieceCheck* piece : candidates) bodies.push_back(ReadBody(*piece, lines));
    Grid grid{lines, lastLength, LastLineBytes(bodies, lastLength)};
    if ((lines - 1) * FULL_LINE_DATA + grid.lastBytes <= STREAM_HEADER_SIZE || grid.lastBytes % 2 != 0) return {};
    Repair repair(candidates, needed, grid, std::move(bodies));
    if (repair.TodayDecodes()) return {};
    return repair.Run();
}

}  // namespace parcelon
