// SPDX-License-Identifier: MIT
// Fuzz target: the parcelon argument loop. The input is the argument vector, split at NUL bytes,
// run in an empty scratch directory with the console silenced.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "app/CommandLine.h"

namespace {

std::string scratchDir;

// The scratch directory goes with the process.
void RemoveScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(scratchDir, ignored);
}

// File lengths from an empty file to a 16 TiB one, the largest an ext4 file can be.
constexpr std::int64_t LENGTHS[] = {0, 9, 479750, 479751, std::int64_t{5} << 30, std::int64_t{16} << 40};

// A name without a slash can only be a file of the empty scratch directory (or "." and ".."), so
// the real file handling runs for it; every name also goes through the counts of every length.
bool HandleFile(const char* name, const parcelon::CommandSettings& settings) {
    if (settings.pieceSize < 10 || settings.redundancy < 0) std::abort();
    for (const std::int64_t length : LENGTHS) parcelon::ComputeCounts(length, settings.pieceSize, settings.redundancy);
    return std::strchr(name, '/') == nullptr && parcelon::SplitFileArgument(name, settings);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char dir[] = "/tmp/parcelon-fuzz-XXXXXX";
    if (!::mkdtemp(dir) || ::chdir(dir) != 0) std::abort();
    scratchDir = dir;
    std::atexit(RemoveScratchDir);
    std::cout.setstate(std::ios::badbit);
    std::cerr.setstate(std::ios::badbit);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> arguments{"parcelon"};
    std::string current;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) arguments.push_back(current), current.clear();
        else current += static_cast<char>(data[i]);
    }
    if (!current.empty() || size == 0) arguments.push_back(current);
    if (size == 0) arguments.pop_back();
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const int status = parcelon::RunCommandLine(static_cast<int>(arguments.size()), argv.data(), HandleFile);
    if (status < 0 || status > 4) std::abort();  // 4: a file that could not be split
    return 0;
}
