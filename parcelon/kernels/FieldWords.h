// SPDX-License-Identifier: MIT
// FieldWords: what the word and matrix kernels know of GF(65521) and of the dispersal's symbols,
// the modulus and the escape symbol.
#pragma once

#include "parcelon/share/Misc.h"

namespace parcelon::kernels {

// Values only. p = 65521, the largest prime below 2^16. The field (share/Field.h) holds the
// arithmetic and states its own modulus; share/ShareFork.h, where the two meet, checks that they
// are the same.
inline constexpr word32 PRIME = 65521;

// The symbol that marks a data word of 65520 or more, and the end of the data: the largest field
// element, p - 1. Before it come the plain symbols, each a data word as it is.
inline constexpr word16 ESCAPE_SYMBOL = static_cast<word16>(PRIME - 1);

}  // namespace parcelon::kernels
