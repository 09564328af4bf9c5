// SPDX-License-Identifier: MIT
// The data line rule and the piece names.
#include "parcelon/piece/PieceFormat.h"

#include "parcelon/kernels/KernelTable.h"
#include "parcelon/share/Misc.h"

namespace parcelon {
namespace {
// The line numbers that the two name checks print: those they have always had, kept as they were
// when the checks moved here.
constexpr int BASE_NAME_CHECK_LINE = 10;
constexpr int PREFIX_CHECK_LINE = 19;
}  // namespace

// Every line but the last is exactly BASE64_LINE_LENGTH characters; the readers check that, since
// only they know which line is the last.
bool IsWellFormedDataLine(std::string_view line) {
    if (line.empty() || line.size() % 4 != 0 || line.size() > BASE64_LINE_LENGTH) return false;
    std::size_t padding = 0;
    while (padding < 2 && line[line.size() - 1 - padding] == '=') ++padding;
    const std::size_t characters = line.size() - padding;
    return Kernels(DefaultKernel()).base64AlphabetRun(reinterpret_cast<const byte*>(line.data()), characters) == characters;
}

std::string BaseName(std::string_view fileName) {
    Check(!fileName.empty(), "i>0", "PARCELON", BASE_NAME_CHECK_LINE);
    const std::size_t lastSeparator = fileName.find_last_of("/\\");
    std::string_view base = lastSeparator == std::string_view::npos ? fileName : fileName.substr(lastSeparator + 1);
    return std::string(base.substr(0, FILENAME_LENGTH - 1));
}

std::string PieceNamePrefix(std::string_view baseName) {
    std::string prefix(baseName.substr(0, baseName.find('.')));
    prefix += '.';
    Check(prefix.size() <= FILENAME_LENGTH + 1, "pieceNamePrefixLength <= FILENAME_LENGTH+1", "PARCELON", PREFIX_CHECK_LINE);
    return prefix;
}

std::string PieceName(std::string_view prefix, int pieceNumber) {
    std::string name(prefix);
    name += static_cast<char>('0' + pieceNumber / 100);
    name += static_cast<char>('0' + pieceNumber / 10 % 10);
    name += static_cast<char>('0' + pieceNumber % 10);
    return name;
}

}  // namespace parcelon
