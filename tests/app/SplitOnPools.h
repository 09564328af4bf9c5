// SPDX-License-Identifier: MIT
// A check shared by the split's thread tests: the pieces of one input are the same on every pool size.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "app/SplitFile.h"
#include "parcelon/piece/PieceFormat.h"
#include "parcelon/piece/PieceWriter.h"
#include "parcelon/share/Workers.h"
#include "support/ProgramRun.h"

namespace parcelon::test {

// Splits size random bytes (from seed) into needed of total pieces with WritePieceSet on pools of 1,
// 2, 7 and 16 threads, and checks every piece against the two-pass writer's text of the same bytes.
inline void ExpectTheSamePiecesOnEveryPool(int needed, int total, std::size_t size, unsigned seed) {
    ScratchDir dir;
    const std::string content = RandomBytes(size, seed);
    const std::string input = dir.Write("data.bin", content);
    const std::span<const byte> bytes(reinterpret_cast<const byte*>(content.data()), content.size());
    const std::vector<std::string> expected = PieceTexts(bytes, {"data.bin", needed, total});
    for (const int threads : {1, 2, 7, 16}) {
        SCOPED_TRACE(std::to_string(total) + " pieces of " + std::to_string(size) + " bytes, " + std::to_string(threads) +
                     " threads");
        WorkerPool pool(threads);
        PieceSetRequest request{input.c_str(), "data.bin", needed, total,
                                [&dir](int k) { return dir.File(PieceName("data.", k)); }, false};
        request.pool = &pool;
        WritePieceSet(request);
        for (int k = 1; k <= total; ++k) ASSERT_EQ(ReadFile(dir / PieceName("data.", k)), expected[k - 1]) << "piece " << k;
    }
}

}  // namespace parcelon::test
