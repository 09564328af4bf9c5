// SPDX-License-Identifier: MIT
// WalkFolder: the regular files of an open folder, and of the folders below it, each opened
// relative to its folder's descriptor and never through a symbolic link.
#pragma once

#include <functional>
#include <string>

#include "parcelon/files/UniqueFd.h"

namespace parcelon {

// What a walk meets. found takes each regular file, open for reading, with its path (the walked
// folder's path and the names below it), and owns it from then on. failed takes the path of an
// entry that exists but could not be opened, or of a folder whose entries could not be read, with
// the errno that says why. passedOver, when given, takes the path of each folder below that a walk
// that is not recursive passes over.
struct FolderVisitor {
    std::function<void(const std::string& path, UniqueFd file)> found;
    std::function<void(const std::string& path, int error)> failed;
    std::function<void(const std::string& path)> passedOver = {};
};

// Visits the regular files directly in the open folder (borrowed), in the byte order of their
// names, and with recursive those of the folders below it too, each folder's files where its name
// falls. Only regular files and, with recursive, folders are opened; symbolic links, devices, FIFOs
// and sockets are passed over unopened, and so is an entry that goes away or turns into something
// else during the walk. A folder met again below itself (a bind mount can make a loop) is not walked
// again. Holds one descriptor per folder level while it walks.
void WalkFolder(int folder, const std::string& path, bool recursive, const FolderVisitor& visit);

}  // namespace parcelon
