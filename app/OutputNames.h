// SPDX-License-Identifier: MIT
// Where unparcelon's files go and how they get their names: the safe name from the pieces, the
// folder a file is written in beside its target, and the naming of a finished file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "parcelon/files/OutputFolder.h"

namespace parcelon {

// The last path component of FILENAME, or nothing when it is empty, "." or "..", or holds a
// control character: a name from outside must not choose where a file is written.
std::optional<std::string> SafeOutputName(const std::string& fileName);

// The folder that holds target, "." for a bare name.
std::filesystem::path FolderOf(const std::filesystem::path& target);

// Whether anything, a link included, has this path.
bool Exists(const std::filesystem::path& path);

// Gives a complete file the mode a new file usually has, flushes its data to the disk (fdatasync)
// and gives it its name, replacing an existing one only with replace. False, with errno set, when
// it cannot. The folder is the caller's to flush once its names are placed.
bool Place(NewFile& file, const std::filesystem::path& target, bool replace);

}  // namespace parcelon
