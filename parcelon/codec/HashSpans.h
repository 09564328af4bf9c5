// SPDX-License-Identifier: MIT
// The span helpers of the checksum interface: hash buffers of any length through the 16-bit
// HashBytes of HashModule, and take a digest as a value.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "parcelon/codec/HashModule.h"

namespace parcelon {

// Folds every byte of data into module, in order, in calls of at most 65535 bytes. The bytes stay
// the caller's; the module is borrowed.
void HashAll(HashModule& module, std::span<const byte> data);
// The characters of text as bytes, as above.
void HashAll(HashModule& module, std::string_view text);
// The module's digest (DigestLength() bytes); the module restarts, as after EmitDigest.
std::vector<byte> TakeDigest(HashModule& module);
// The digest of data alone, from a module that has hashed nothing since its last digest.
std::vector<byte> DigestOf(HashModule& module, std::span<const byte> data);

}  // namespace parcelon
