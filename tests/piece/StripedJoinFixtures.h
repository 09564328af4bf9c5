// SPDX-License-Identifier: MIT
// The pieces the striped join's tests start from: their paths in a scratch folder and the header
// checks of a run of them, as the one-pass rebuild takes them.
#pragma once

#include <string>
#include <vector>

#include "parcelon/piece/PieceCheck.h"
#include "parcelon/piece/PieceFormat.h"
#include "support/ProgramRun.h"

namespace parcelon::test {

inline std::string PiecePath(const ScratchDir& dir, int k) { return dir.File(PieceName("data.", k)); }

// The header checks of pieces first..first + count - 1.
inline std::vector<PieceCheck> HeaderChecks(const ScratchDir& dir, int first, int count) {
    std::vector<PieceCheck> checks;
    for (int k = first; k < first + count; ++k) checks.push_back(CheckPieceHeader(PiecePath(dir, k)));
    return checks;
}

inline std::vector<const PieceCheck*> Pointers(const std::vector<PieceCheck>& checks) {
    std::vector<const PieceCheck*> pointers;
    for (const PieceCheck& check : checks) pointers.push_back(&check);
    return pointers;
}

}  // namespace parcelon::test
