// SPDX-License-Identifier: MIT
// Rebuilds files from the piece files that parcelon writes, with an interpolation written here apart
// from the library, and with the library's decoder and join: any `needed` pieces give back the file.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "parcelon/codec/Base64Decoder.h"
#include "parcelon/share/ShareJoin.h"
#include "parcelon/stream/ByteQueue.h"
#include "support/ProgramRun.h"

namespace parcelon::test {
namespace {

// Splits files with the parcelon program, picks `needed` pieces at random and rebuilds the content
// in two independent ways. ParsePiece reads a piece file into its Base64 text and its decoded
// bytes; Rebuild solves the decoded bytes with arithmetic modulo P, while JoinWithLibrary feeds
// the text to the library's decoders and join. Both results must equal the original content. P is
// the largest prime below 65536, so a symbol lies between 0 and 65520 and a product of two symbols
// stays below 2^32.
constexpr std::uint64_t P = 65521;

// Square and multiply: base runs through a, a^2, a^4 and so on, and is multiplied in where the
// exponent has a 1 bit. For 3^5 the bits are 101, so the result goes 1, 3, 3, 243. An exponent of
// 0 gives 1, which fills the first column of the Vandermonde matrix.
std::uint64_t Power(std::uint64_t base, std::uint64_t exponent) {
    std::uint64_t result = 1;
    for (base %= P; exponent; exponent >>= 1, base = base * base % P)
        if (exponent & 1) result = result * base % P;
    return result;
}

// Needs a nonzero modulo P; for 0 it returns 0, which is no inverse. Inverse(2) is 32761, as 2 *
// 32761 = 65522 = P + 1.
std::uint64_t Inverse(std::uint64_t a) { return Power(a, P - 2); }  // Fermat: a^(p-1) = 1

struct Piece {
    int number = 0, needed = 0, total = 0;
    std::string body;  // the data lines, each ended by a line feed
    // Two bytes of `needed`, two bytes of the piece number, then one symbol per row, all high byte
    // first.
    std::vector<std::uint8_t> data;
};

std::vector<std::uint8_t> DecodeBase64(const std::string& text) {
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<std::uint8_t> out;
    std::uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        const auto v = alphabet.find(c);
        // Skips line feeds and the "=" padding. Bits left over at the end never reach 8 and are
        // dropped: "AQI=" gives 18 bits, so bytes 1 and 2 and two unused bits.
        if (v == std::string::npos) continue;
        bits = bits << 6 | static_cast<std::uint32_t>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            // Bits already written stay in `bits` above the new ones; the cast to eight bits cuts
            // them off.
            out.push_back(static_cast<std::uint8_t>(bits >> count));
        }
    }
    return out;
}

Piece ParsePiece(const std::string& file) {
    std::istringstream in(file);
    std::string line, body;
    Piece piece;
    std::getline(in, line);  // start line
    std::getline(in, line);  // FILENAME
    std::getline(in, line);
    // Matching stops after TOTAL, so the ENCODING field on the same line is ignored.
    std::sscanf(line.c_str(), "PIECENO: %d NEEDED: %d TOTAL: %d", &piece.number, &piece.needed, &piece.total);
    std::getline(in, line);  // checksums
    while (std::getline(in, line) && line.rfind("< END", 0) != 0) body += line.substr(0, line.size() - 1) + "\n";
    piece.body = body;
    piece.data = DecodeBase64(body);
    return piece;
}

// Coefficients c with sum_j c_j x_i^j = y_i: the inverse of the Vandermonde matrix of the positions,
// found by Gauss-Jordan elimination modulo p.
std::vector<std::vector<std::uint64_t>> InverseVandermonde(const std::vector<std::uint64_t>& x) {
    const std::size_t m = x.size();
    // Each row holds the matrix on the left and the identity on the right; the steps that turn the
    // left half into the identity turn the right half into the inverse. For positions 1 and 2 the
    // left half is {1, 1}, {1, 2} and the inverse {2, -1}, {-1, 1} modulo P.
    std::vector<std::vector<std::uint64_t>> a(m, std::vector<std::uint64_t>(2 * m, 0));
    for (std::size_t i = 0; i < m; ++i) {
        for (std::size_t j = 0; j < m; ++j) a[i][j] = Power(x[i], j);
        a[i][m + i] = 1;
    }
    for (std::size_t col = 0; col < m; ++col) {
        // The search below has no bound of its own. It ends because distinct positions make the
        // matrix invertible, so a nonzero entry remains at or below the diagonal; a repeated
        // position would run it past the last row.
        std::size_t pivot = col;
        while (a[pivot][col] == 0) ++pivot;
        std::swap(a[pivot], a[col]);
        const std::uint64_t inv = Inverse(a[col][col]);
        for (auto& v : a[col]) v = v * inv % P;
        for (std::size_t r = 0; r < m; ++r) {
            if (r == col || a[r][col] == 0) continue;
            // A copy, because the loop overwrites a[r][col] when j reaches col. P - f stands for
            // -f and keeps the unsigned sum from going below zero.
            const std::uint64_t f = a[r][col];
            for (std::size_t j = 0; j < 2 * m; ++j) a[r][j] = (a[r][j] + (P - f) * a[col][j]) % P;
        }
    }
    std::vector<std::vector<std::uint64_t>> inverse(m);
    for (std::size_t i = 0; i < m; ++i) inverse[i].assign(a[i].begin() + static_cast<long>(m), a[i].end());
    return inverse;
}

// Solves every row of the given pieces for its group of symbols and decodes the symbol stream.
std::string Rebuild(const std::vector<Piece>& pieces) {
    const std::size_t m = pieces.size();
    std::vector<std::uint64_t> positions;
    for (const Piece& p : pieces) positions.push_back(static_cast<std::uint64_t>(p.number));
    const auto inverse = InverseVandermonde(positions);
    std::vector<std::uint32_t> symbols;
    // Starts behind the four bytes of `needed` and number. The first piece's length bounds the
    // loop for all, so the pieces must be equally long.
    for (std::size_t offset = 4; offset + 1 < pieces[0].data.size(); offset += 2) {
        // The coefficients of one row are m consecutive symbols of the file, lowest power first.
        // With positions 1 and 2 and values 8 and 11, they are 2 * 8 - 11 = 5 and 11 - 8 = 3.
        for (std::size_t j = 0; j < m; ++j) {
            std::uint64_t c = 0;
            for (std::size_t i = 0; i < m; ++i) {
                const std::uint64_t y = pieces[i].data[offset] * 256u + pieces[i].data[offset + 1];
                c = (c + inverse[j][i] * y) % P;
            }
            symbols.push_back(static_cast<std::uint32_t>(c));
        }
    }
    std::string out;
    for (std::size_t i = 0; i < symbols.size(); ++i) {
        std::uint32_t s = symbols[i];
        // Symbols end at 65520, so data words from there up take two: 65520 and the difference.
        // Word 65523 arrives as 65520, 3. A second symbol of 32767 ends an even-length file, and
        // one from 32768 up ends an odd one with its last byte in the low eight bits. Whatever
        // follows the end is ignored.
        if (s == 65520) {
            const std::uint32_t next = symbols.at(++i);
            if (next == 32767) return out;
            if (next >= 32768) return out + static_cast<char>(next & 0xFF);
            s = 65520 + next;
        }
        out += static_cast<char>(s >> 8);
        out += static_cast<char>(s & 0xFF);
    }
    // Reached only when the symbols run out before an end marker; the failure is recorded and the
    // partial text returned.
    ADD_FAILURE() << "no end marker";
    return out;
}

// The library's own way back: each piece body through a Base64 decoder into a parcelon join, the
// bodies fed in slices of random sizes, alternating between the pieces.
std::string JoinWithLibrary(const std::vector<Piece>& pieces, std::mt19937& rng) {
    auto* output = new ByteQueue;
    ParcelonJoin join(static_cast<int>(pieces.size()), output);
    std::vector<std::unique_ptr<Base64Decoder>> decoders;
    for (std::size_t i = 0; i < pieces.size(); ++i)
        decoders.push_back(std::make_unique<Base64Decoder>(join.GetInterface(static_cast<int>(i))));
    std::vector<std::size_t> fed(pieces.size(), 0);
    for (bool more = true; more;) {
        more = false;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            // Slices of 0 to 299 characters cut the text anywhere, even inside a group of four
            // Base64 characters, and let the pieces advance unevenly. A piece fed to its end gets
            // empty slices until the others are done.
            const std::size_t n = std::min<std::size_t>(rng() % 300, pieces[i].body.size() - fed[i]);
            decoders[i]->PutBytes(reinterpret_cast<const byte*>(pieces[i].body.data() + fed[i]), static_cast<word16>(n));
            fed[i] += n;
            more |= fed[i] < pieces[i].body.size();
        }
    }
    // Every decoder is finished before the output is counted, so that characters still held back
    // are part of it.
    for (auto& decoder : decoders) decoder->Finish();
    std::string out(output->PendingCount(), '\0');
    for (std::size_t at = 0; at < out.size();)
        at += output->TakeBytes(reinterpret_cast<byte*>(out.data() + at), static_cast<word16>(std::min<std::size_t>(out.size() - at, 65535)));
    return out;
}

// The prefix keeps its dot: "odd." and 7 give "odd.007". The buffer holds three digits and the
// terminator, so k must not exceed 999.
std::string PieceFileName(const std::string& prefix, int k) {
    char digits[4];
    std::snprintf(digits, sizeof digits, "%03d", k);
    return prefix + digits;
}

TEST(PieceRoundTrip, AnyNeededPiecesRebuildTheFile) {
    // The fixed seed makes a failure repeatable. The same generator makes the contents, the choice
    // of pieces and the slices, so adding or moving a case changes the random choices of those
    // after it.
    std::mt19937 rng(20261222);
    std::string random(300000, '\0');
    for (char& c : random) c = static_cast<char>(rng());
    std::string escapes;  // every data word from FF F0 to FF FF, twice, then an odd byte
    for (int round = 0; round < 2; ++round)
        for (int w = 0xFFF0; w <= 0xFFFF; ++w) escapes += {static_cast<char>(w >> 8), static_cast<char>(w)};
    escapes += '\xFF';
    const std::vector<std::pair<std::string, std::string>> files = {
        {"empty.bin", ""}, {"odd.bin", random.substr(0, 12345)}, {"escapes.bin", escapes}, {"large.bin", random}};
    const std::vector<std::vector<std::string>> settings = {
        {}, {"-s", "10", "-r", "100"}, {"-s", "100", "-r", "50"}, {"-s", "1000", "-r", "0"}, {"-s", "37", "-r", "7"}};

    for (const auto& [name, content] : files) {
        for (const auto& options : settings) {
            if (name == "large.bin" && options.size() > 1 && options[1] == "10") continue;  // over 999 pieces
            SCOPED_TRACE(name + " " + ::testing::PrintToString(options));
            ScratchDir dir;
            WriteFile(dir / name, content);
            std::vector<std::string> args = options;
            args.push_back(name);
            ASSERT_EQ(RunProgram(PARCELON_EXE, args, dir.path()).err, "");
            const std::string prefix = name.substr(0, name.find('.') + 1);
            // How many pieces there are depends on file size and options, so `needed` and `total`
            // are read from piece 1.
            const Piece first = ParsePiece(ReadFile(dir / PieceFileName(prefix, 1)));
            // A random choice of `needed` distinct pieces, in random order.
            std::vector<int> numbers(static_cast<std::size_t>(first.total));
            for (int k = 0; k < first.total; ++k) numbers[static_cast<std::size_t>(k)] = k + 1;
            // Shuffling a list of different numbers and taking its front gives distinct pieces,
            // which InverseVandermonde relies on.
            std::shuffle(numbers.begin(), numbers.end(), rng);
            std::vector<Piece> chosen;
            for (int i = 0; i < first.needed; ++i)
                chosen.push_back(ParsePiece(ReadFile(dir / PieceFileName(prefix, numbers[static_cast<std::size_t>(i)]))));
            for (const Piece& p : chosen) {
                // Stops the test before the four bytes are indexed. They must repeat what the text
                // header says, high byte first: 258 would be 1, 2.
                ASSERT_GE(p.data.size(), 4u);
                EXPECT_EQ(p.data[0] * 256 + p.data[1], first.needed);
                EXPECT_EQ(p.data[2] * 256 + p.data[3], p.number);
            }
            // Compared inside EXPECT_TRUE so that a failure does not print up to 300000 bytes of
            // binary content.
            EXPECT_TRUE(Rebuild(chosen) == content);
            EXPECT_TRUE(JoinWithLibrary(chosen, rng) == content);
        }
    }
}

}  // namespace
}  // namespace parcelon::test
