// SPDX-License-Identifier: MIT
// One checked line of a print form read back from OCR text: fields, readings and the search.
#include "parcelon/piece/PrintFormLine.h"

#include <algorithm>
#include <array>

#include "parcelon/codec/HexEncoder.h"
#include "parcelon/piece/TextRules.h"
#include "parcelon/piece/PrintFormLayout.h"

namespace parcelon {
namespace {

// The character that stands for one the OCR could not tell (U+FFFD in its text).
constexpr char UNKNOWN = '?';
constexpr std::string_view REPLACEMENT_CHARACTER = "\xEF\xBF\xBD";

// Which reading of a character OCR is likely to have misread, the likeliest first. Measured on
// tesseract's reading of printed hex: 0 read as D, 8, 9, C or dropped; 8 for B, E and 0; C for 0;
// A for 4; and without a whitelist the letters and signs that look like digits.
constexpr std::array<std::pair<char, std::string_view>, 52> READINGS = {{
    {'0', "0D8C9"}, {'1', "17"}, {'2', "2"}, {'3', "38"}, {'4', "4A"}, {'5', "56"}, {'6', "608"},
    {'7', "71"}, {'8', "8B0E63"}, {'9', "908"}, {'A', "A4"}, {'B', "B86"}, {'C', "C0E"}, {'D', "D0"},
    {'E', "E8FC"}, {'F', "FE"},
    // Characters outside the alphabet that OCR gives for one inside it.
    {'O', "0D"}, {'o', "0D"}, {'Q', "0D"}, {'U', "0D"}, {'u', "0D"}, {'l', "1"}, {'I', "1"}, {'L', "1"},
    {'i', "1"}, {'|', "1"}, {'!', "1"}, {'S', "5"}, {'s', "5"}, {'G', "6"}, {'Z', "2"}, {'z', "2"},
    {'g', "9"}, {'q', "9"}, {'T', "7"}, {'a', "A"}, {'b', "B6"}, {'c', "C"}, {'d', "D"}, {'e', "E"},
    {'f', "F"}, {'t', "F"}, {'+', "F"}, {'R', "8"}, {'H', "8"}, {'P', "F"}, {'J', "1"}, {'j', "1"},
    {'x', "8"}, {'X', "8"}, {'y', "4"}, {UNKNOWN, "0123456789ABCDEF"},
}};

// The characters of text, one byte each, with U+FFFD and any other character outside ASCII as
// UNKNOWN and every run of blanks as one blank.
std::string OneBytePerCharacter(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (text.substr(i).starts_with(REPLACEMENT_CHARACTER)) {
            out += UNKNOWN;
            i += REPLACEMENT_CHARACTER.size();
            continue;
        }
        if (c >= 0x80) {
            std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
            out += UNKNOWN;
            i += std::min(length, text.size() - i);
            continue;
        }
        const bool blank = c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
        if (blank) {
            if (!out.empty() && out.back() != ' ') out += ' ';
        } else {
            out += static_cast<char>(c);
        }
        ++i;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

std::vector<std::string> Fields(std::string_view text) {
    const std::vector<std::string_view> words = SpaceSeparatedWords(text);
    return {words.begin(), words.end()};
}

std::string Decimal(std::size_t value, std::size_t digits) {
    std::string text = std::to_string(value);
    if (text.size() < digits) text.insert(0, digits - text.size(), '0');
    return text;
}

// The number a field reads as, every character in its likeliest reading; nothing when one is not a
// decimal digit.
std::optional<std::size_t> NumberReading(std::string_view field) {
    if (field.empty() || field.size() > 9) return std::nullopt;
    std::size_t value = 0;
    for (const char c : field) {
        const std::string_view readings = PrintReadingsOf(c);
        if (readings.empty() || readings[0] < '0' || readings[0] > '9') return std::nullopt;
        value = value * 10 + static_cast<std::size_t>(readings[0] - '0');
    }
    return value;
}

// The CRC after the number, carried on over data characters: the check of number and data is the
// CRC of both in a row.
std::uint16_t CrcOn(std::uint16_t crc, std::string_view text) {
    for (const char c : text) {
        crc ^= static_cast<std::uint16_t>(static_cast<byte>(c) << 8);
        for (int bit = 0; bit < 8; ++bit) crc = static_cast<std::uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

// The values the check field may stand for: its likeliest reading, and each reading with one
// character read in its next likeliest way; for a field of one character too few or too many, every
// value that the field is with one character lost or doubled.
std::vector<std::uint16_t> CheckReadings(std::string_view field) {
    std::vector<std::uint16_t> values;
    std::string likeliest;
    for (const char c : field) {
        const std::string_view r = PrintReadingsOf(c);
        if (r.empty()) return values;
        likeliest += r[0];
    }
    auto valueOf = [](std::string_view digits) {
        std::uint16_t value = 0;
        for (const char c : digits) value = static_cast<std::uint16_t>(value << 4 | HexDigitValue(c));
        return value;
    };
    auto add = [&values](std::uint16_t value) {
        if (std::ranges::find(values, value) == values.end()) values.push_back(value);
    };
    if (likeliest.size() + 1 == PRINT_CHECK_DIGITS) {
        for (std::size_t at = 0; at <= likeliest.size(); ++at)
            for (const char c : PRINT_DATA_ALPHABET) add(valueOf(std::string(likeliest).insert(at, 1, c)));
        return values;
    }
    if (likeliest.size() == PRINT_CHECK_DIGITS + 1) {
        for (std::size_t at = 0; at < likeliest.size(); ++at) add(valueOf(std::string(likeliest).erase(at, 1)));
        return values;
    }
    if (likeliest.size() != PRINT_CHECK_DIGITS) return values;
    if (const std::size_t unknownAt = field.find(UNKNOWN); unknownAt != std::string_view::npos) {
        if (field.find(UNKNOWN, unknownAt + 1) != std::string_view::npos) return values;
        for (const char c : PRINT_DATA_ALPHABET) {
            std::string digits = likeliest;
            digits[unknownAt] = c;
            add(valueOf(digits));
        }
        return values;
    }
    add(valueOf(likeliest));
    for (std::size_t k = 0; k < field.size(); ++k) {
        const std::string_view r = PrintReadingsOf(field[k]);
        if (r.size() < 2) continue;
        std::string digits = likeliest;
        digits[k] = r[1];
        add(valueOf(digits));
    }
    return values;
}

// The search for the reading of a line's data whose check matches, within a budget of readings.
class ReadingSearch {
public:
    ReadingSearch(std::uint16_t crcAfterNumber, std::vector<std::uint16_t> checks, std::size_t budget)
        : crcAfterNumber(crcAfterNumber), checks(std::move(checks)), budget(budget) {}

    // Whether this reading matches; counts it against the budget.
    bool Matches(std::string_view digits) {
        const std::size_t cost = checks.size();
        if (cost > budget) {
            budget = 0;
            return false;
        }
        budget -= cost;
        const std::uint16_t crc = CrcOn(crcAfterNumber, digits);
        return std::ranges::find(checks, crc) != checks.end();
    }
    bool Spent() const { return budget == 0; }

    // The readings of characters at positions, every one its likeliest, then one otherwise, then
    // two; the digits that match, and the changes made, or nothing.
    std::optional<std::pair<std::string, std::size_t>> Substitutions(const std::vector<std::string_view>& readings) {
        std::string digits;
        for (const std::string_view r : readings) digits += r[0];
        if (Matches(digits)) return std::pair{digits, std::size_t{0}};
        for (std::size_t i = 0; i < readings.size() && !Spent(); ++i) {
            for (std::size_t a = 1; a < readings[i].size() && !Spent(); ++a) {
                digits[i] = readings[i][a];
                if (Matches(digits)) return std::pair{digits, std::size_t{1}};
            }
            digits[i] = readings[i][0];
        }
        for (std::size_t i = 0; i < readings.size() && !Spent(); ++i) {
            for (std::size_t a = 1; a < readings[i].size() && !Spent(); ++a) {
                digits[i] = readings[i][a];
                for (std::size_t j = i + 1; j < readings.size() && !Spent(); ++j) {
                    for (std::size_t b = 1; b < readings[j].size() && !Spent(); ++b) {
                        digits[j] = readings[j][b];
                        if (Matches(digits)) return std::pair{digits, std::size_t{2}};
                    }
                    digits[j] = readings[j][0];
                }
            }
            digits[i] = readings[i][0];
        }
        return std::nullopt;
    }

private:
    std::uint16_t crcAfterNumber;
    std::vector<std::uint16_t> checks;
    std::size_t budget;
};

// The data of a line split into its groups as the OCR gave them, the number and check taken off.
struct DataFields {
    std::string numberField;
    std::string checkField;
    std::vector<std::string> groups;
};

// Takes the number and the check off the line's fields; a blank lost between a field and the
// groups is found by the fields' widths.
std::optional<DataFields> SplitFields(std::vector<std::string> fields, std::size_t numberDigits) {
    if (fields.size() < 2) return std::nullopt;
    DataFields split;
    if (fields.front().size() > numberDigits + 1) {
        split.numberField = fields.front().substr(0, numberDigits);
        fields.front().erase(0, numberDigits);
    } else {
        split.numberField = fields.front();
        fields.erase(fields.begin());
    }
    if (fields.empty()) return std::nullopt;
    if (fields.back().size() > PRINT_CHECK_DIGITS + 1) {
        split.checkField = fields.back().substr(fields.back().size() - PRINT_CHECK_DIGITS);
        fields.back().resize(fields.back().size() - PRINT_CHECK_DIGITS);
    } else {
        split.checkField = fields.back();
        fields.pop_back();
    }
    split.groups = std::move(fields);
    return split;
}

// The likeliest-first readings of every data character, or nothing when one stands for none.
std::optional<std::vector<std::string_view>> Readings(std::string_view digits) {
    std::vector<std::string_view> readings;
    for (const char c : digits) {
        const std::string_view r = PrintReadingsOf(c);
        if (r.empty()) return std::nullopt;
        readings.push_back(r);
    }
    return readings;
}

// The positions in the data where a character may have been lost or added: those of the groups
// whose length is off from what a line of `wanted` digits has there, or every position when none is.
std::vector<std::size_t> SuspectPositions(const std::vector<std::string>& groups, std::size_t digits, std::size_t wanted) {
    std::vector<std::size_t> positions;
    std::size_t at = 0;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const std::size_t expected = g + 1 == groups.size() && wanted > at ? std::min(PRINT_GROUP_DIGITS, wanted - at) : PRINT_GROUP_DIGITS;
        const std::size_t size = groups[g].size();
        if (size != expected)
            for (std::size_t k = 0; k <= size; ++k) positions.push_back(at + k);
        at += size;
    }
    if (positions.empty())
        for (std::size_t k = 0; k <= digits; ++k) positions.push_back(k);
    return positions;
}

// The bytes of hex digits.
std::vector<byte> HexBytes(std::string_view digits) {
    std::vector<byte> bytes;
    for (std::size_t k = 0; k + 1 < digits.size(); k += 2)
        bytes.push_back(static_cast<byte>(HexDigitValue(digits[k]) << 4 | HexDigitValue(digits[k + 1])));
    return bytes;
}

// The digits with a 0 put in at two of the suspect positions: OCR loses a 0 beside another far more
// often than any other digit, and two of them in a line often enough to be worth the few readings.
template <typename Found>
std::optional<CheckedLine> ReadWithTwoZerosLost(const std::vector<std::string>& groups, const std::string& digits,
                                                std::size_t wanted, ReadingSearch& search, const Found& found) {
    const std::vector<std::size_t> positions = SuspectPositions(groups, digits.size(), wanted);
    const std::optional<std::vector<std::string_view>> readings = Readings(digits);
    if (!readings) return std::nullopt;
    std::string likeliest;
    for (const std::string_view r : *readings) likeliest += r[0];
    for (std::size_t i = 0; i < positions.size() && !search.Spent(); ++i) {
        for (std::size_t j = i; j < positions.size() && !search.Spent(); ++j) {
            std::string longer = likeliest;
            longer.insert(positions[j], 1, '0');  // the later position first, so the earlier stays where it is
            longer.insert(positions[i], 1, '0');
            if (search.Matches(longer)) return found({longer, 0}, 2);
        }
    }
    return std::nullopt;
}

// Reads the data as a line of one number holding dataBytes, within the search's budget.
std::optional<CheckedLine> ReadAs(const DataFields& fields, std::size_t number, std::size_t dataBytes,
                                  ReadingSearch& search) {
    std::string digits;
    for (const std::string& group : fields.groups) digits += group;
    const std::size_t wanted = 2 * dataBytes;
    auto found = [&](const std::pair<std::string, std::size_t>& match, std::size_t extra) {
        return CheckedLine{number, HexBytes(match.first), match.second + extra};
    };
    if (digits.size() == wanted) {
        const std::optional<std::vector<std::string_view>> readings = Readings(digits);
        if (!readings) return std::nullopt;
        if (auto match = search.Substitutions(*readings)) return found(*match, 0);
        return std::nullopt;
    }
    const bool lost = digits.size() + 1 == wanted;
    const bool added = digits.size() == wanted + 1;
    if (digits.size() + 2 == wanted) return ReadWithTwoZerosLost(fields.groups, digits, wanted, search, found);
    if (!lost && !added) return std::nullopt;
    for (const std::size_t at : SuspectPositions(fields.groups, digits.size(), wanted)) {
        if (search.Spent()) break;
        if (added) {
            if (at >= digits.size()) continue;
            std::string shorter = digits;
            shorter.erase(at, 1);
            const std::optional<std::vector<std::string_view>> readings = Readings(shorter);
            if (!readings) continue;
            std::string likeliest;
            for (const std::string_view r : *readings) likeliest += r[0];
            if (search.Matches(likeliest)) return found({likeliest, 0}, 1);
            continue;
        }
        for (const char c : PRINT_DATA_ALPHABET) {
            std::string longer = digits;
            longer.insert(at, 1, c);
            const std::optional<std::vector<std::string_view>> readings = Readings(longer);
            if (!readings) return std::nullopt;
            std::string likeliest;
            for (const std::string_view r : *readings) likeliest += r[0];
            if (search.Matches(likeliest)) return found({likeliest, 0}, 1);
        }
    }
    return std::nullopt;
}

}  // namespace

std::string_view PrintReadingsOf(char c) {
    for (const auto& [character, readings] : READINGS)
        if (character == c) return readings;
    return {};
}

bool LooksLikeCheckedLine(std::string_view text) {
    // A bound on the line as printed, with room for blanks put in: longer lines are other text.
    if (text.size() > 4 * PRINT_LINE_BYTES) return false;
    // Most lines of other text fail on their first character, before anything is copied.
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return false;
    const std::string_view readings = PrintReadingsOf(text[first]);
    if (readings.empty() || readings[0] < '0' || readings[0] > '9') return false;
    const std::vector<std::string> fields = Fields(OneBytePerCharacter(text));
    if (fields.size() < 3 || !NumberReading(fields.front())) return false;
    std::size_t characters = 0;
    for (const std::string& field : fields) {
        for (const char c : field)
            if (PrintReadingsOf(c).empty()) return false;
        characters += field.size();
    }
    return characters >= PRINT_NUMBER_DIGITS + 2 + PRINT_CHECK_DIGITS - 1;
}

std::optional<CheckedLine> ReadCheckedLine(std::string_view text, const LineExpectation& expected) {
    const std::optional<DataFields> fields = SplitFields(Fields(OneBytePerCharacter(text)), expected.numberDigits);
    if (!fields || fields->groups.empty()) return std::nullopt;
    const std::vector<std::uint16_t> checks = CheckReadings(fields->checkField);
    if (checks.empty()) return std::nullopt;

    std::vector<LineCandidate> candidates;
    if (const std::optional<std::size_t> read = NumberReading(fields->numberField); read && expected.bytesOfNumber)
        if (const std::size_t bytes = expected.bytesOfNumber(*read)) candidates.push_back({*read, bytes});
    for (const LineCandidate& candidate : expected.candidates)
        if (candidate.dataBytes != 0 && std::ranges::none_of(candidates, [&](const LineCandidate& c) { return c.number == candidate.number; }))
            candidates.push_back(candidate);

    // The budget is shared by all the numbers tried, so that the chance of a wrong line passing
    // stays that of MOST_READINGS_TRIED readings.
    std::size_t budget = MOST_READINGS_TRIED;
    for (const LineCandidate& candidate : candidates) {
        const std::string numberText = Decimal(candidate.number, expected.numberDigits);
        ReadingSearch search(CrcOn(0xFFFF, numberText), checks, budget / candidates.size());
        if (std::optional<CheckedLine> line = ReadAs(*fields, candidate.number, candidate.dataBytes, search)) {
            line->changes += numberText == fields->numberField ? 0 : 1;
            return line;
        }
    }
    return std::nullopt;
}

}  // namespace parcelon
