// SPDX-License-Identifier: MIT
// KernelTable: the scalar table, the processor test and the fast table filled once from it.
#include "parcelon/kernels/KernelTable.h"

#include "parcelon/kernels/Base64Scalar.h"
#include "parcelon/kernels/Crc32Scalar.h"
#include "parcelon/kernels/FieldMatrixScalar.h"
#include "parcelon/kernels/LineEndsScalar.h"
#include "parcelon/kernels/WordsScalar.h"

#if defined(__x86_64__) || defined(__i386__)
#define PARCELON_X86_KERNELS 1
#include "parcelon/kernels/Base64Avx2.h"
#include "parcelon/kernels/Crc32Pclmul.h"
#include "parcelon/kernels/FieldMatrixAvx2.h"
#include "parcelon/kernels/LineEndsAvx2.h"
#include "parcelon/kernels/WordsAvx2.h"
#endif

namespace parcelon {
namespace {

constexpr KernelTable SCALAR_KERNELS = {
    kernels::EncodeBase64GroupsScalar, kernels::EncodeBase64LinesScalar,   kernels::DecodeBase64GroupsScalar,
    kernels::DecodeBase64LinesScalar,  kernels::Base64AlphabetRunScalar,   kernels::GatherBase64LinesScalar,
    kernels::DecodeBase64TextLinesScalar, kernels::Crc32Sliced,            kernels::StoreLineEndsScalar,
    kernels::PlainWordsHighFirstScalar, kernels::BytesHighFirstScalar,     kernels::EvaluateLinesScalar,
    kernels::WordsFromHighFirstScalar,  kernels::PlainSymbolsHighFirstScalar,
    kernels::PairSideBySideScalar,      kernels::PairColumnsScalar,        kernels::PairedRowProductsScalar,
    kernels::RowsToVectorsScalar,       kernels::TwoByTwoHighFirstScalar,  kernels::SideBySideRowProductsScalar,
};

#ifdef PARCELON_X86_KERNELS
constexpr KernelTable AVX2_KERNELS = {
    kernels::EncodeBase64GroupsAvx2, kernels::EncodeBase64LinesAvx2,   kernels::DecodeBase64GroupsAvx2,
    kernels::DecodeBase64LinesAvx2,  kernels::Base64AlphabetRunAvx2,   kernels::GatherBase64LinesAvx2,
    kernels::DecodeBase64TextLinesAvx2, kernels::Crc32FoldedPclmul,    kernels::StoreLineEndsAvx2,
    kernels::PlainWordsHighFirstAvx2,   kernels::BytesHighFirstAvx2,       kernels::EvaluateLinesAvx2,
    kernels::WordsFromHighFirstAvx2,    kernels::PlainSymbolsHighFirstAvx2,
    kernels::PairSideBySideAvx2,        kernels::PairColumnsAvx2,          kernels::PairedRowProductsAvx2,
    kernels::RowsToVectorsAvx2,         kernels::TwoByTwoHighFirstAvx2,    nullptr,  // the pairing path is faster
};
#endif

}  // namespace

bool Avx2Supported() {
#ifdef PARCELON_X86_KERNELS
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("bmi") &&
           __builtin_cpu_supports("popcnt");
#else
    return false;
#endif
}

const KernelTable& Kernels(KernelChoice choice) {
    if (choice == KernelChoice::Scalar) return SCALAR_KERNELS;
    // The one table filled at run time: a function-local static, initialized once even when several
    // threads ask at the same time.
    static const KernelTable* const fastest = [] {
#ifdef PARCELON_X86_KERNELS
        if (Avx2Supported()) return &AVX2_KERNELS;
#endif
        return &SCALAR_KERNELS;
    }();
    return *fastest;
}

}  // namespace parcelon
