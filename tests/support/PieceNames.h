// SPDX-License-Identifier: MIT
// Test support: the names of the pieces of the small test file f.*, and a substring check for the
// programs' output.
#pragma once

#include <string>
#include <vector>

namespace parcelon::test {

inline std::string PieceName(int k) { return "f.00" + std::to_string(k); }

inline std::vector<std::string> PieceNames(const std::vector<int>& numbers) {
    std::vector<std::string> names;
    for (const int k : numbers) names.push_back(PieceName(k));
    return names;
}

inline bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace parcelon::test
