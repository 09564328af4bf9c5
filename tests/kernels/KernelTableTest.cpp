// SPDX-License-Identifier: MIT
// The kernel table: one fast table for every thread, the scalar table always the portable twins.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "parcelon/kernels/Crc32Scalar.h"
#include "parcelon/kernels/KernelTable.h"

namespace parcelon {
namespace {

// Avx2, the name of 1.0, stays the fastest table's other name.
static_assert(KernelChoice::Avx2 == KernelChoice::Fastest);

TEST(KernelTable, ThreadsAskingAtOnceGetTheSameTable) {
    std::vector<const KernelTable*> seen(8);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < seen.size(); ++t) threads.emplace_back([&seen, t] { seen[t] = &Kernels(KernelChoice::Fastest); });
    for (std::thread& thread : threads) thread.join();
    for (const KernelTable* table : seen) EXPECT_EQ(table, seen[0]);
    EXPECT_EQ(Kernels(KernelChoice::Scalar).crc32Register, &kernels::Crc32Sliced);
    if (!Avx2Supported()) EXPECT_EQ(seen[0], &Kernels(KernelChoice::Scalar));  // the scalar twins stand in
    else EXPECT_NE(seen[0], &Kernels(KernelChoice::Scalar));
}

// Fastest is the widest table the processor runs; Fastest256 the widest of at most 256 bits.
TEST(KernelTable, FastestIsTheWidestTableThisProcessorRuns) {
    const KernelTable* const widest = KernelsOf(KernelSet::Avx512Vnni) ? KernelsOf(KernelSet::Avx512Vnni)
                                      : KernelsOf(KernelSet::Avx512)   ? KernelsOf(KernelSet::Avx512)
                                      : KernelsOf(KernelSet::Avx2)     ? KernelsOf(KernelSet::Avx2)
                                                                       : KernelsOf(KernelSet::Scalar);
    EXPECT_EQ(&Kernels(KernelChoice::Fastest), widest);
    const KernelTable* const avx2 = KernelsOf(KernelSet::Avx2);
    EXPECT_EQ(&Kernels(KernelChoice::Fastest256), avx2 ? avx2 : &Kernels(KernelChoice::Scalar));
    EXPECT_EQ(KernelsOf(KernelSet::Avx512) != nullptr, Avx512Supported());
    if (!Avx512Supported()) {
        EXPECT_EQ(KernelsOf(KernelSet::Avx512Vnni), nullptr);
    }
    EXPECT_EQ(KernelsOf(KernelSet::Avx2) != nullptr, Avx2Supported());
    EXPECT_EQ(KernelsOf(KernelSet::Scalar), &Kernels(KernelChoice::Scalar));
}

}  // namespace
}  // namespace parcelon
