// SPDX-License-Identifier: MIT
// PieceFolders: the folders of the named pieces, held open from the start of a run that restores
// pieces, so that every piece restored is written where its pieces were read.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "parcelon/files/OutputFolder.h"

namespace parcelon {

// The folder of each named file, opened once, before anything is rebuilt: a folder renamed or
// replaced by a symbolic link later in the run still gets its own pieces back, never another
// folder's files. Owns the folders.
class PieceFolders {
public:
    // Opens the folder of each file (FolderOf its path); one that cannot be opened is left out,
    // and a restore into it fails.
    static PieceFolders Open(const std::vector<std::string>& files);

    // The folder opened for this path, as FolderOf gives it for a path in it; null when there is none.
    const OutputFolder* Find(const std::filesystem::path& folder) const;
    // Why the folder of this path is not there: the errno of its opening (ENOENT for a folder of no
    // file named).
    int OpenError(const std::filesystem::path& folder) const;

private:
    std::map<std::filesystem::path, OutputFolder> folders;
    std::map<std::filesystem::path, int> failed;
};

}  // namespace parcelon
