// SPDX-License-Identifier: MIT
// Scratch files: files without a name in the folder for temporary files, gone when closed.
#pragma once

#include <string>

#include "parcelon/files/UniqueFd.h"

namespace parcelon {

// The folder for temporary files: $TMPDIR when it is set and not empty, else the system's usual one.
std::string ScratchFolder();

// A new file in the folder, open for reading and writing, that never has a name that stays:
// O_TMPFILE where the file system takes it, else a hidden name removed at once (see NewFile), so
// nothing of it is left behind however the process ends. None, with errno set, when it cannot be made.
UniqueFd NamelessFileIn(const std::string& folder);

}  // namespace parcelon
