// SPDX-License-Identifier: MIT
// The paired row products by 128-bit WebAssembly SIMD; empty in any other build.
#include "parcelon/kernels/FieldMatrixWasm128.h"

#if defined(__wasm_simd128__)
#include <wasm_simd128.h>

#include <cstdint>

#include "parcelon/kernels/BalancedPair.h"
#include "parcelon/kernels/FieldWords.h"

namespace parcelon::kernels {

// A block of 16 vectors is four lanes of four pairs; each lane's dot product of two balanced pairs
// lies within +-2 * 32760^2 < 2^31, and is widened to 64 bits before it is summed.
void PairedRowProductsWasm128(const word32* pairs, std::size_t stride, int pairCount, const word32* coefficients,
                              int rows, std::size_t blocks, word16* out, std::size_t rowStride) {
    for (std::size_t b = 0; b < blocks; ++b)
        for (int r = 0; r < rows; ++r) {
            const word32* const row = coefficients + static_cast<std::size_t>(r) * pairCount;
            v128_t sums[8];
            for (v128_t& sum : sums) sum = wasm_i64x2_const(0, 0);
            const word32* in = pairs + 16 * b;
            for (int p = 0; p < pairCount; ++p, in += stride) {
                const v128_t coefficient = wasm_i32x4_splat(static_cast<std::int32_t>(row[p]));
                for (int k = 0; k < 4; ++k) {
                    const v128_t dots = wasm_i32x4_dot_i16x8(wasm_v128_load(in + 4 * k), coefficient);
                    sums[2 * k] = wasm_i64x2_add(sums[2 * k], wasm_i64x2_extend_low_i32x4(dots));
                    sums[2 * k + 1] = wasm_i64x2_add(sums[2 * k + 1], wasm_i64x2_extend_high_i32x4(dots));
                }
            }
            // sums[2k] holds vectors 4k and 4k + 1, sums[2k + 1] vectors 4k + 2 and 4k + 3.
            word16* const to = out + static_cast<std::size_t>(r) * rowStride + 16 * b;
            for (int k = 0; k < 8; ++k) {
                to[2 * k] = ReduceSigned(wasm_i64x2_extract_lane(sums[k], 0));
                to[2 * k + 1] = ReduceSigned(wasm_i64x2_extract_lane(sums[k], 1));
            }
        }
}

}  // namespace parcelon::kernels
#endif
