// SPDX-License-Identifier: MIT
// PieceFolders: the named pieces' folders, opened at the start of the run.
#include "app/PieceFolders.h"

#include <cerrno>

#include "app/OutputNames.h"

namespace parcelon {

// Sorts the folder of each file into one of two maps, folders with the opened descriptor or failed
// with the errno of the attempt, which Find and OpenError then look up by the same path.
PieceFolders PieceFolders::Open(const std::vector<std::string>& files) {
    PieceFolders opened;
    for (const std::string& file : files) {
        const std::filesystem::path folder = FolderOf(file);
        // Pieces in one folder share one entry, and a folder that failed is not tried again.
        if (opened.folders.contains(folder) || opened.failed.contains(folder)) continue;
        if (std::optional<OutputFolder> descriptor = OutputFolder::Open(folder))
            opened.folders.emplace(folder, std::move(*descriptor));
        else
            opened.failed.emplace(folder, errno);
    }
    return opened;
}

int PieceFolders::OpenError(const std::filesystem::path& folder) const {
    const auto found = failed.find(folder);
    return found == failed.end() ? ENOENT : found->second;
}

const OutputFolder* PieceFolders::Find(const std::filesystem::path& folder) const {
    const auto found = folders.find(folder);
    // The pointer leads into the map, so it must not outlive this object.
    return found == folders.end() ? nullptr : &found->second;
}

}  // namespace parcelon
