// Collecting and checking the pieces of the named files.
#include "app/CollectPieces.h"

#include <algorithm>

namespace parcelon {
namespace {

// A check to be made of the k-th of the n pieces in a file.
PieceCheck Located(const NamedFile& file, const LocatedFile& located, std::size_t k) {
    PieceCheck check;
    const std::size_t n = located.pieces.size();
    check.file = file.path;
    check.path = n == 1 ? file.path : file.path + " (" + std::to_string(k + 1) + " of " + std::to_string(n) + " pieces in it)";
    check.text = located.pieces[k];
    check.fileHoldsMore = n > 1 || located.textOutsidePieces;
    return check;
}

PieceCheck NoPiece(const NamedFile& file, std::string reason) {
    PieceCheck check;
    check.path = check.file = file.path;
    check.reason = std::move(reason);
    return check;
}

template <typename CheckOne>
std::vector<PieceCheck> CheckEach(const NamedFile& file, const LocatedFile& located, CheckOne check) {
    if (!located.file) return {NoPiece(file, "cannot be opened")};
    if (located.pieces.empty())
        return {NoPiece(file, located.readError ? "cannot be read" : located.error.empty() ? "not a piece" : located.error)};
    std::vector<PieceCheck> checks;
    for (std::size_t k = 0; k < located.pieces.size(); ++k) checks.push_back(check(Located(file, located, k)));
    return checks;
}

}  // namespace

std::vector<NamedFile> LocateNamedFiles(const std::vector<std::string>& paths) {
    std::vector<NamedFile> files;
    files.reserve(paths.size());
    for (const std::string& path : paths) files.push_back({path, LocatePieces(path)});
    return files;
}

std::vector<PieceCheck> CheckHeaders(const NamedFile& file) {
    return CheckEach(file, file.located, [](PieceCheck check) { return CheckPieceHeader(std::move(check)); });
}

std::vector<PieceCheck> CheckInFull(NamedFile& file) {
    const auto checkOne = [](PieceCheck check) { return CheckPiece(std::move(check)); };
    std::vector<PieceCheck> checks = CheckEach(file, file.located, checkOne);
    if (!file.located.wholeFile || checks.front().status == PieceStatus::Good ||
        checks.front().status == PieceStatus::NotAPiece)
        return checks;
    // The search takes the place of the first reading only where it found more: a good piece, or
    // more than one; a piece that is simply damaged keeps the rejection it was given.
    LocatedFile searched = FindPieces(file.located.file);
    std::vector<PieceCheck> found = CheckEach(file, searched, checkOne);
    const bool better = found.size() > 1 || std::ranges::any_of(found, [](const PieceCheck& c) {
                            return c.status == PieceStatus::Good;
                        });
    if (!better) return checks;
    file.located = std::move(searched);
    return found;
}

}  // namespace parcelon
