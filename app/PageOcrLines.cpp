// SPDX-License-Identifier: MIT
// PageOcrLines: the pitch of a monospaced print, and lines written with the characters lost between
// others put back.
#include "app/PageOcrLines.h"

#include <algorithm>
#include <cstddef>

namespace parcelon {
namespace {

// Twice the centre of a character's box, in pixels: whole numbers keep the arithmetic exact.
int DoubleCentre(const OcrSymbol& symbol) { return symbol.left + symbol.right; }

// The fewest neighbours within words that the pitch is measured on.
constexpr std::size_t FEWEST_STEPS = 50;

}  // namespace

int DoubleCharacterPitch(const std::vector<OcrSymbolLine>& lines) {
    std::vector<int> steps;
    for (const OcrSymbolLine& line : lines)
        for (std::size_t k = 1; k < line.size(); ++k)
            if (!line[k].startsWord) steps.push_back(DoubleCentre(line[k]) - DoubleCentre(line[k - 1]));
    if (steps.size() < FEWEST_STEPS) return 0;
    std::ranges::nth_element(steps, steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2));
    return std::max(steps[steps.size() / 2], 0);
}

std::string WrittenLines(const std::vector<OcrSymbolLine>& lines, const OcrWriting& writing) {
    std::string text;
    for (const OcrSymbolLine& line : lines) {
        for (std::size_t k = 0; k < line.size(); ++k) {
            const OcrSymbol& symbol = line[k];
            if (k != 0 && symbol.startsWord) {
                text += ' ';
            } else if (k != 0 && writing.doublePitch > 0) {
                // Characters stand whole pitches apart: the gap in pitches, rounded (gap / pitch + 1/2,
                // both doubled), less one is the number of characters lost between the two.
                const int gap = DoubleCentre(symbol) - DoubleCentre(line[k - 1]);
                const int steps = (2 * gap + writing.doublePitch) / (2 * writing.doublePitch);
                if (steps >= 2 && steps - 1 <= MOST_LOST_IN_A_GAP)
                    for (int lost = 1; lost < steps; ++lost) text += writing.lost;
            }
            if (symbol.confidence < writing.sureConfidence) text += writing.unsure;
            else text += symbol.text;
        }
        if (!line.empty()) text += '\n';
    }
    return text;
}

}  // namespace parcelon
