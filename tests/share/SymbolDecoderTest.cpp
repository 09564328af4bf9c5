// SPDX-License-Identifier: MIT
// The symbol decoding that the joins and the correcting rebuild share.
#include <gtest/gtest.h>

#include <vector>

#include "parcelon/share/ShareFork.h"
#include "parcelon/share/SymbolDecoder.h"
#include "parcelon/stream/ByteQueue.h"
#include "share/ShareTestSupport.h"

namespace parcelon {
namespace {

TEST(SymbolDecoder, DecodesEscapesAndTheEndMarkerAlikeWithEitherKernel) {
    // A long plain run (through the fast path), an escaped 65523, then the odd end with byte 0x43.
    std::vector<word16> symbols(40, 0x4142);
    symbols.insert(symbols.end(), {ShareFork::ESCAPE_SYMBOL, 3, 0x0102, ShareFork::ESCAPE_SYMBOL, 32768 + 0x43, 0x7777});
    for (const KernelChoice kernel : {KernelChoice::Scalar, KernelChoice::Fastest}) {
        for (const std::size_t split : {std::size_t{0}, std::size_t{17}, std::size_t{40}, std::size_t{41}}) {
            ByteQueue out;
            SymbolDecoder decoder;
            decoder.Put(symbols.data(), split, out, kernel);
            EXPECT_FALSE(decoder.Complete());
            decoder.Put(symbols.data() + split, symbols.size() - split, out, kernel);
            EXPECT_TRUE(decoder.Complete());
            test::Bytes want;
            for (int i = 0; i < 40; ++i) want.insert(want.end(), {0x41, 0x42});
            want.insert(want.end(), {0xFF, 0xF3, 0x01, 0x02, 0x43});
            EXPECT_EQ(test::TakeAll(out), want) << split;
        }
    }
}

}  // namespace
}  // namespace parcelon
