// SPDX-License-Identifier: MIT
// Scratch files, made through the folder's descriptor as every new file is.
#include "parcelon/files/ScratchFile.h"

#include <cstdlib>
#include <optional>

#include "parcelon/files/OutputFolder.h"

namespace parcelon {

std::string ScratchFolder() {
    const char* folder = std::getenv("TMPDIR");
    return folder && *folder ? folder : "/tmp";
}

UniqueFd NamelessFileIn(const std::string& folder) {
    const std::optional<OutputFolder> opened = OutputFolder::Open(folder);
    if (!opened) return UniqueFd();
    std::optional<NewFile> made = NewFile::Create(*opened);
    if (!made) return UniqueFd();
    return std::move(*made).TakeNameless();
}

}  // namespace parcelon
