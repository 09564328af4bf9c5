// SPDX-License-Identifier: MIT
// KernelTable: the scalar table, the processor tests and the fast tables chosen once from them.
#include "parcelon/kernels/KernelTable.h"

#include <initializer_list>

#include "parcelon/kernels/Base64Scalar.h"
#include "parcelon/kernels/Crc32Scalar.h"
#include "parcelon/kernels/FieldMatrixScalar.h"
#include "parcelon/kernels/LineEndsScalar.h"
#include "parcelon/kernels/WordsScalar.h"

#if defined(__x86_64__) || defined(__i386__)
// The macro gates the fast headers, the fast tables, the processor tests and the cases in
// KernelsOf together, so a build for another processor never names a kernel it doesn't have.
#define PARCELON_X86_KERNELS 1
#include "parcelon/kernels/Base64Avx2.h"
#include "parcelon/kernels/Base64Avx512.h"
#include "parcelon/kernels/Crc32Avx512.h"
#include "parcelon/kernels/Crc32Pclmul.h"
#include "parcelon/kernels/FieldMatrixAvx2.h"
#include "parcelon/kernels/FieldMatrixAvx512.h"
#include "parcelon/kernels/LineEndsAvx2.h"
#include "parcelon/kernels/WordsAvx2.h"
#include "parcelon/kernels/WordsAvx512.h"
#endif

#if defined(__wasm_simd128__)
#define PARCELON_WASM_KERNELS 1
#include "parcelon/kernels/Base64Wasm128.h"
#include "parcelon/kernels/FieldMatrixWasm128.h"
#include "parcelon/kernels/WordsWasm128.h"
#endif

namespace parcelon {
namespace {

// Designated initialisers must follow the order in which KernelTable declares its members. A
// kernel left out still compiles, and is a null pointer unless the member has a default.
constexpr KernelTable SCALAR_KERNELS = {
    .encodeBase64Groups = kernels::EncodeBase64GroupsScalar,
    .encodeBase64Lines = kernels::EncodeBase64LinesScalar,
    .encodeBase64StoredLines = kernels::EncodeBase64StoredLinesScalar,
    .decodeBase64Groups = kernels::DecodeBase64GroupsScalar,
    .decodeBase64Lines = kernels::DecodeBase64LinesScalar,
    .base64AlphabetRun = kernels::Base64AlphabetRunScalar,
    .gatherBase64Lines = kernels::GatherBase64LinesScalar,
    .decodeBase64TextLines = kernels::DecodeBase64TextLinesScalar,
    .crc32Register = kernels::Crc32Sliced,
    .storeLineEnds = kernels::StoreLineEndsScalar,
    .plainWordsHighFirst = kernels::PlainWordsHighFirstScalar,
    .bytesHighFirst = kernels::BytesHighFirstScalar,
    .evaluateLines = kernels::EvaluateLinesScalar,
    .wordsFromHighFirst = kernels::WordsFromHighFirstScalar,
    .plainSymbolsHighFirst = kernels::PlainSymbolsHighFirstScalar,
    .pairSideBySide = kernels::PairSideBySideScalar,
    .pairColumns = kernels::PairColumnsScalar,
    .pairedRowProducts = kernels::PairedRowProductsScalar,
    .rowsToVectors = kernels::RowsToVectorsScalar,
    .twoByTwoHighFirst = kernels::TwoByTwoHighFirstScalar,
    .sideBySideRowProducts = kernels::SideBySideRowProductsScalar,
};

#ifdef PARCELON_X86_KERNELS
// The table holds only addresses, so it can be a constant on any x86 build; its kernels may be
// called only once Avx2Supported has said yes, which KernelsOf checks. Its one null entry carries
// over into both AVX-512 tables, so a caller must test sideBySideRowProducts before using it.
constexpr KernelTable AVX2_KERNELS = {
    .encodeBase64Groups = kernels::EncodeBase64GroupsAvx2,
    .encodeBase64Lines = kernels::EncodeBase64LinesAvx2,
    .encodeBase64StoredLines = kernels::EncodeBase64StoredLinesAvx2,
    .decodeBase64Groups = kernels::DecodeBase64GroupsAvx2,
    .decodeBase64Lines = kernels::DecodeBase64LinesAvx2,
    .base64AlphabetRun = kernels::Base64AlphabetRunAvx2,
    .gatherBase64Lines = kernels::GatherBase64LinesAvx2,
    .decodeBase64TextLines = kernels::DecodeBase64TextLinesAvx2,
    .crc32Register = kernels::Crc32FoldedPclmul,
    .storeLineEnds = kernels::StoreLineEndsAvx2,
    .plainWordsHighFirst = kernels::PlainWordsHighFirstAvx2,
    .bytesHighFirst = kernels::BytesHighFirstAvx2,
    .evaluateLines = kernels::EvaluateLinesAvx2,
    .wordsFromHighFirst = kernels::WordsFromHighFirstAvx2,
    .plainSymbolsHighFirst = kernels::PlainSymbolsHighFirstAvx2,
    .pairSideBySide = kernels::PairSideBySideAvx2,
    .pairColumns = kernels::PairColumnsAvx2,
    .pairedRowProducts = kernels::PairedRowProductsAvx2,
    .rowsToVectors = kernels::RowsToVectorsAvx2,
    .twoByTwoHighFirst = kernels::TwoByTwoHighFirstAvx2,
    .sideBySideRowProducts = nullptr,  // the pairing path is faster
};

// The AVX2 table with the kernels that 512-bit vectors make faster; the Base64 line encoders and
// decoders where the processor also has AVX-512VBMI, the CRC-32 where it has VPCLMULQDQ.
constexpr KernelTable Avx512Over(KernelTable table, bool vbmi, bool vpclmul) {
    // The table came by value, so these assignments change a copy and AVX2_KERNELS stays as it is.
    // Whatever is not assigned here remains the AVX2 kernel, such as pairColumns, evaluateLines
    // and storeLineEnds.
    table.pairedRowProducts = kernels::PairedRowProductsAvx512;
    table.rowsToVectors = kernels::RowsToVectorsAvx512;
    table.pairSideBySide = kernels::PairSideBySideAvx512;
    table.plainWordsHighFirst = kernels::PlainWordsHighFirstAvx512;
    table.bytesHighFirst = kernels::BytesHighFirstAvx512;
    table.wordsFromHighFirst = kernels::WordsFromHighFirstAvx512;
    table.plainSymbolsHighFirst = kernels::PlainSymbolsHighFirstAvx512;
    // The two flags are independent: with vpclmul but not vbmi, the table has the 512-bit CRC-32
    // beside the AVX2 Base64 kernels.
    if (vpclmul) table.crc32Register = kernels::Crc32FoldedAvx512;
    // decodeBase64Groups, base64AlphabetRun and gatherBase64Lines stay with AVX2 even here.
    if (vbmi) {
        table.encodeBase64Groups = kernels::EncodeBase64GroupsAvx512;
        table.encodeBase64Lines = kernels::EncodeBase64LinesAvx512;
        table.encodeBase64StoredLines = kernels::EncodeBase64StoredLinesAvx512;
        table.decodeBase64Lines = kernels::DecodeBase64LinesAvx512;
        table.decodeBase64TextLines = kernels::DecodeBase64TextLinesAvx512;
    }
    return table;
}
#endif

#ifdef PARCELON_WASM_KERNELS
// A WebAssembly build is compiled for 128-bit SIMD or not at all: the scalar kernels but those
// that SIMD speeds up, the join's paired row products, the Base64 line decoders and the byte pairs
// to words and back.
constexpr KernelTable WASM128_KERNELS = [] {
    // Starting from the scalar table leaves no entry to fill by hand: sideBySideRowProducts, null
    // in the x86 fast tables, is the scalar kernel here.
    KernelTable kernels = SCALAR_KERNELS;
    // The local variable has the name of the namespace, but a name before :: is looked up only
    // among namespaces, types and templates, so kernels:: still means the namespace.
    kernels.decodeBase64Lines = kernels::DecodeBase64LinesWasm128;
    kernels.decodeBase64TextLines = kernels::DecodeBase64TextLinesWasm128;
    kernels.plainWordsHighFirst = kernels::PlainWordsHighFirstWasm128;
    kernels.bytesHighFirst = kernels::BytesHighFirstWasm128;
    kernels.wordsFromHighFirst = kernels::WordsFromHighFirstWasm128;
    kernels.plainSymbolsHighFirst = kernels::PlainSymbolsHighFirstWasm128;
    kernels.pairedRowProducts = kernels::PairedRowProductsWasm128;
    return kernels;
}();
constexpr const KernelTable* PORTABLE_FASTEST = &WASM128_KERNELS;
#else
constexpr const KernelTable* PORTABLE_FASTEST = &SCALAR_KERNELS;
#endif

}  // namespace

bool Avx2Supported() {
#ifdef PARCELON_X86_KERNELS
    // All four are required together because the table is handed out whole: a processor with AVX2
    // but without PCLMULQDQ, for example, gets none of it.
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("bmi") &&
           __builtin_cpu_supports("popcnt");
#else
    return false;
#endif
}

bool Avx512Supported() {
#ifdef PARCELON_X86_KERNELS
    // The AVX-512 table keeps the AVX2 kernels it does not replace.
    return Avx2Supported() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
#else
    return false;
#endif
}

// Null means that this build or this processor cannot run the set, so the caller must check; only
// Scalar is sure to give a table.
const KernelTable* KernelsOf(KernelSet set) {
    switch (set) {
        case KernelSet::Scalar: return &SCALAR_KERNELS;
        case KernelSet::Wasm128:
#ifdef PARCELON_WASM_KERNELS
            return &WASM128_KERNELS;
#else
            return nullptr;
#endif
#ifdef PARCELON_X86_KERNELS
        case KernelSet::Avx2: return Avx2Supported() ? &AVX2_KERNELS : nullptr;
        case KernelSet::Avx512: {
            // The test comes before the static, so the table is built only on a processor that can
            // run it. It is a static because two of its choices are known only at run time, and
            // the returned pointer must stay valid for the rest of the run.
            if (!Avx512Supported()) return nullptr;
            static const KernelTable avx512 = Avx512Over(AVX2_KERNELS, __builtin_cpu_supports("avx512vbmi"),
                                                           __builtin_cpu_supports("vpclmulqdq"));
            return &avx512;
        }
        case KernelSet::Avx512Vnni: {
            if (!Avx512Supported() || !__builtin_cpu_supports("avx512vnni")) return nullptr;
            static const KernelTable avx512vnni = [] {
                // The pointer cannot be null, since the Avx512 case repeats the Avx512Supported
                // test just passed. The call enters that other case and its own static, never this
                // one while it is being initialised.
                KernelTable table = *KernelsOf(KernelSet::Avx512);
                table.pairedRowProducts = kernels::PairedRowProductsAvx512Vnni;
                return table;
            }();
            return &avx512vnni;
        }
#else
        case KernelSet::Avx2:
        case KernelSet::Avx512:
        case KernelSet::Avx512Vnni: return nullptr;
#endif
    }
    return nullptr;
}

const KernelTable& Kernels(KernelChoice choice) {
    // The tables chosen at run time: function-local statics, each found once even when several
    // threads ask at the same time; the widest set the processor runs first.
    const auto widest = [](std::initializer_list<KernelSet> sets) {
        // The order of the list decides: with AVX-512BW but no VNNI, the first set gives null, the
        // second is returned and AVX2 is never asked for.
        for (const KernelSet set : sets)
            if (const KernelTable* table = KernelsOf(set)) return table;
        // Reached on an x86 processor without AVX2, which gets the scalar table, and on every
        // other platform, where the WebAssembly table is taken if it was built.
        return PORTABLE_FASTEST;
    };
    switch (choice) {
        case KernelChoice::Scalar: return SCALAR_KERNELS;
        case KernelChoice::Fastest256: {
            static const KernelTable* const fastest256 = widest({KernelSet::Avx2});
            return *fastest256;
        }
        // Avx2 has the same value as Fastest, so it lands here too; a case of its own would be a
        // duplicate and not compile.
        case KernelChoice::Fastest: break;
    }
    static const KernelTable* const fastest = widest({KernelSet::Avx512Vnni, KernelSet::Avx512, KernelSet::Avx2});
    return *fastest;
}

}  // namespace parcelon
