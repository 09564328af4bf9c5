// SPDX-License-Identifier: MIT
// The file error exceptions: empty classes thrown by value; the catcher knows which file it handled.
#pragma once

namespace parcelon {

// Common base for catching any file failure; never thrown by itself.
class FileErr {};
// A file cannot be opened.
class OpenErr : public FileErr {};
// Reading fails other than by reaching the end of the input.
class ReadErr : public FileErr {};
// Writing or flushing fails.
class WriteErr : public FileErr {};

}  // namespace parcelon
