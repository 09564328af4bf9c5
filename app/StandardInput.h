// SPDX-License-Identifier: MIT
// The pieces of standard input ("-" among the named files): a pipe or a terminal read once, to its
// end, into a scratch file that every reading of pieces can seek in.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "parcelon/piece/PieceText.h"

namespace parcelon {

// What names standard input among the pieces, and what names it in messages.
inline constexpr std::string_view STANDARD_INPUT_OPERAND = "-";
inline constexpr std::string_view STANDARD_INPUT_NAME = "standard input";

// Standard input held in a scratch file, or why it could not be.
struct SpooledInput {
    std::shared_ptr<const SharedFile> file;  // nothing on failure
    std::string error;                       // what went wrong and what to do, on failure
};

// Reads the borrowed descriptor to its end into a new nameless file in ScratchFolder().
SpooledInput SpoolInput(int descriptor);

}  // namespace parcelon
