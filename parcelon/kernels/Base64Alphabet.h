// SPDX-License-Identifier: MIT
// Base64Alphabet: the 64 characters of the Base64 alphabet (RFC 1521, RFC 2045), the pad character
// and the value of every byte, shared by the encoder, the decoders and the kernels.
#pragma once

#include <array>
#include <string_view>

#include "parcelon/share/Misc.h"

namespace parcelon::kernels {

// Values only: character v of the alphabet stands for the six bits v.
inline constexpr std::string_view BASE64_ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
static_assert(BASE64_ALPHABET.size() == 64);
inline constexpr byte BASE64_PAD = '=';

// BASE64_VALUES[c] is the value 0 to 63 of the alphabet character c, NO_BASE64_VALUE for every other
// byte, the pad character included.
inline constexpr byte NO_BASE64_VALUE = 0xFF;
inline constexpr std::array<byte, 256> BASE64_VALUES = [] {
    std::array<byte, 256> values{};
    values.fill(NO_BASE64_VALUE);
    for (std::size_t v = 0; v < BASE64_ALPHABET.size(); ++v) values[static_cast<byte>(BASE64_ALPHABET[v])] = static_cast<byte>(v);
    return values;
}();

}  // namespace parcelon::kernels
