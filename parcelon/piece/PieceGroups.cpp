// SPDX-License-Identifier: MIT
// Grouping checked pieces by file.
#include "parcelon/piece/PieceGroups.h"

#include <algorithm>
#include <set>

#include "parcelon/codec/HexEncoder.h"
#include "parcelon/piece/OcrLineRepair.h"

namespace parcelon {
namespace {

using GroupKey = std::tuple<std::string, std::array<byte, 4>, int, int>;

GroupKey KeyOf(const PieceHeader& h) { return {h.fileName, h.fileDigest, h.needed, h.total}; }

}  // namespace

bool SameFile(const PieceHeader& a, const PieceHeader& b) { return KeyOf(a) == KeyOf(b); }

namespace {

bool IsJoined(const PieceCheck* p, const JoinedPieces& joined) {
    return std::find(joined.pieces.begin(), joined.pieces.end(), p) != joined.pieces.end();
}

bool CountsAsGood(const PieceCheck* p, const JoinedPieces& joined) {
    return p->status == PieceStatus::Good || IsJoined(p, joined);
}

std::uint64_t DataLengthOf(const PieceCheck* p, const JoinedPieces& joined) {
    return IsJoined(p, joined) ? joined.dataLength : p->dataLength;
}

// The data length most good pieces share; all pieces of a file have the same length.
std::uint64_t CommonLength(const std::vector<PieceCheck*>& pieces, const JoinedPieces& joined) {
    std::map<std::uint64_t, int> votes;
    for (const PieceCheck* p : pieces)
        if (CountsAsGood(p, joined)) ++votes[DataLengthOf(p, joined)];
    std::uint64_t best = 0;
    int bestVotes = 0;
    for (const auto& [length, count] : votes)
        if (count > bestVotes) best = length, bestVotes = count;
    return best;
}

void SelectGoodPieces(PieceGroup& group, const JoinedPieces& joined) {
    const std::uint64_t length = CommonLength(group.pieces, joined);
    std::map<int, PieceCheck*> byNumber;
    for (PieceCheck* p : group.pieces) {
        if (!CountsAsGood(p, joined)) continue;
        if (DataLengthOf(p, joined) != length) {
            p->status = PieceStatus::Mismatch;
            p->reason = "does not match the other pieces (" + std::to_string(p->dataLength) + " bytes of data, the others " +
                        std::to_string(length) + ")";
            continue;
        }
        auto [it, inserted] = byNumber.emplace(p->header.pieceNo, p);
        if (inserted) continue;
        const PieceCheck& first = *it->second;
        p->status = first.header.pieceDigest == p->header.pieceDigest ? PieceStatus::Duplicate : PieceStatus::Mismatch;
        p->reason = p->status == PieceStatus::Duplicate
                        ? "duplicate of piece " + std::to_string(p->header.pieceNo) + " (" + first.path + ")"
                        : "does not match the other pieces (a second piece " + std::to_string(p->header.pieceNo) +
                              " with other data than " + first.path + ")";
    }
    for (const auto& [number, piece] : byNumber) group.good.push_back(piece);
}

// A piece whose header was damaged where no checksum covers it (FILENAME, NEEDED, TOTAL, FILECRC)
// lands in a group of its own. Such a group, too small to rebuild anything and sharing FILENAME or
// FILECRC with a larger group, is pieces of that file whose headers disagree: they are not used.
void DropStrayGroups(std::vector<PieceGroup>& groups, const JoinedPieces& joined) {
    const auto sameFile = [](const PieceHeader& a, const PieceHeader& b) {
        return a.fileName == b.fileName || a.fileDigest == b.fileDigest;
    };
    std::vector<bool> stray(groups.size(), false);
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const PieceGroup& small = groups[i];
        if (static_cast<int>(small.pieces.size()) >= small.header.needed) continue;
        for (std::size_t j = 0; j < groups.size(); ++j) {
            if (j == i || groups[j].pieces.size() <= small.pieces.size() || !sameFile(small.header, groups[j].header))
                continue;
            for (PieceCheck* p : small.pieces) {
                if (!CountsAsGood(p, joined)) continue;  // already rejected for its own fault
                p->status = PieceStatus::Mismatch;
                p->reason = "does not match the other pieces of " + groups[j].header.fileName + " (its header differs)";
            }
            stray[i] = true;
            break;
        }
    }
    std::size_t index = 0;  // remove_if visits the groups in order, once each
    std::erase_if(groups, [&](const PieceGroup&) { return stray[index++]; });
}

// A rejected piece whose FILECRC, NEEDED or TOTAL was damaged forms a group of its own. When its
// FILENAME names a file that other pieces can rebuild, that group only repeats the rejection already
// reported, and would wrongly make the run fail; it goes.
void DropGroupsOfDamagedHeaders(std::vector<PieceGroup>& groups) {
    std::set<std::string> namesWithGoodPieces;
    for (const PieceGroup& group : groups)
        if (!group.good.empty()) namesWithGoodPieces.insert(group.header.fileName);
    std::erase_if(groups, [&](const PieceGroup& group) {
        return group.good.empty() && namesWithGoodPieces.contains(group.header.fileName);
    });
}

// Pieces that OCR read may disagree on FILECRC where it confuses hex digits. Groups of one file so
// split, none with enough intact pieces to rebuild it, become one in the place of the first, with
// the header of the largest and the others' FILECRCs as possible ones.
void JoinGroupsSplitByOcr(std::vector<PieceGroup>& groups, const JoinedPieces& joined) {
    const auto intact = [&](const PieceGroup& group) {
        return std::count_if(group.pieces.begin(), group.pieces.end(), [&](const PieceCheck* p) { return CountsAsGood(p, joined); });
    };
    for (std::size_t i = 0; i < groups.size(); ++i) {
        for (std::size_t j = i + 1; j < groups.size();) {
            PieceGroup& first = groups[i];
            PieceGroup& other = groups[j];
            const PieceHeader &a = first.header, &b = other.header;
            if (a.fileName != b.fileName || a.needed != b.needed || a.total != b.total || intact(first) >= a.needed ||
                intact(other) >= b.needed || !MayBeOcrConfusedHex(a.fileCrcText, b.fileCrcText)) {
                ++j;
                continue;
            }
            if (other.pieces.size() > first.pieces.size()) std::swap(first.header, other.header);
            first.otherFileDigests.push_back(other.header.fileDigest);
            first.otherFileDigests.insert(first.otherFileDigests.end(), other.otherFileDigests.begin(), other.otherFileDigests.end());
            first.pieces.insert(first.pieces.end(), other.pieces.begin(), other.pieces.end());
            // The pieces stay in argument order: the checks lie in one vector in that order.
            std::sort(first.pieces.begin(), first.pieces.end());
            groups.erase(groups.begin() + static_cast<std::ptrdiff_t>(j));
        }
    }
}

bool HasErasedCharacter(std::string_view checksum) { return checksum.find(ERASED_CHARACTER) != std::string_view::npos; }

// Whether a FILECRC with characters that could not be read may be the other, read whole.
bool MayBeErasedFrom(std::string_view erased, std::string_view whole) {
    return erased.size() == whole.size() &&
           std::equal(erased.begin(), erased.end(), whole.begin(), [](char e, char w) { return e == ERASED_CHARACTER || e == w; });
}

// A piece whose FILECRC OCR could not read whole forms a group of its own. It goes to the file
// whose pieces agree on FILENAME, NEEDED and TOTAL and whose FILECRC its digits do not contradict,
// the largest of them: there it is a damaged piece whose rows a correcting rebuild can use. Where
// no such file is, its group stays, and its file cannot be checked.
void JoinPiecesOfErasedFileCrc(std::vector<PieceGroup>& groups) {
    for (std::size_t i = 0; i < groups.size();) {
        const PieceHeader& erased = groups[i].header;
        std::size_t home = groups.size();
        if (HasErasedCharacter(erased.fileCrcText)) {
            for (std::size_t j = 0; j < groups.size(); ++j) {
                const PieceHeader& h = groups[j].header;
                if (j == i || HasErasedCharacter(h.fileCrcText) || h.fileName != erased.fileName || h.needed != erased.needed ||
                    h.total != erased.total || !MayBeErasedFrom(erased.fileCrcText, h.fileCrcText))
                    continue;
                if (home == groups.size() || groups[j].pieces.size() > groups[home].pieces.size()) home = j;
            }
        }
        if (home == groups.size()) {
            ++i;
            continue;
        }
        PieceGroup& target = groups[home];
        target.pieces.insert(target.pieces.end(), groups[i].pieces.begin(), groups[i].pieces.end());
        // The pieces stay in argument order: the checks lie in one vector in that order.
        std::sort(target.pieces.begin(), target.pieces.end());
        groups.erase(groups.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

}  // namespace

bool PieceGroup::IsFileDigest(const std::array<byte, 4>& digest) const {
    if (HasErasedFileCrc()) return false;  // no data are known to be the file
    if (digest == header.fileDigest || std::find(otherFileDigests.begin(), otherFileDigests.end(), digest) != otherFileDigests.end())
        return true;
    // Pieces of which none is intact may all have been read by OCR, with the same confusion.
    return good.empty() && MayBeOcrConfusedHex(UpperHex(digest), header.fileCrcText);
}

bool PieceGroup::HasErasedFileCrc() const { return HasErasedCharacter(header.fileCrcText); }

std::vector<int> PieceGroup::MissingNumbers() const {
    std::vector<int> missing;
    std::size_t next = 0;
    for (int k = 1; k <= header.total; ++k) {
        if (next < good.size() && good[next]->header.pieceNo == k) ++next;
        else missing.push_back(k);
    }
    return missing;
}

std::vector<PieceGroup> GroupPieces(std::vector<PieceCheck>& checks) { return GroupPieces(checks, JoinedPieces{}); }

std::vector<PieceGroup> GroupPieces(std::vector<PieceCheck>& checks, const JoinedPieces& joined) {
    std::vector<PieceGroup> groups;
    std::map<GroupKey, std::size_t> index;
    for (PieceCheck& check : checks) {
        if (!check.headerRead) continue;
        auto [it, inserted] = index.emplace(KeyOf(check.header), groups.size());
        if (inserted) groups.push_back(PieceGroup{check.header, {}, {}, {}});
        groups[it->second].pieces.push_back(&check);
    }
    JoinPiecesOfErasedFileCrc(groups);
    JoinGroupsSplitByOcr(groups, joined);
    DropStrayGroups(groups, joined);
    for (PieceGroup& group : groups) SelectGoodPieces(group, joined);
    DropGroupsOfDamagedHeaders(groups);
    return groups;
}

}  // namespace parcelon
