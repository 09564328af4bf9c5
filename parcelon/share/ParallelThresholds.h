// SPDX-License-Identifier: MIT
// ParallelThresholds: when work is worth spreading over a pool's threads, every threshold in one
// place with the measurement that chose it (15-core AMD EPYC unless said otherwise).
#pragma once

#include <cstddef>
#include <cstdint>

namespace parcelon::parallel {

// Waking a sleeping thread costs the caller a few microseconds, and the thread some tens before it
// takes its part; each threshold below keeps a part well above that.

// More parts than threads: a thread that the system leaves waiting for a core holds up only its
// share of a few small parts, while the others take the rest.
constexpr std::size_t PARTS_PER_THREAD = 4;

// A fork's call feeds its outputs on several threads when they take this many bytes together:
// about 20 microseconds of Base64 text and checksums. No range of outputs takes less than a
// quarter of it, some 15 microseconds.
constexpr std::size_t FORK_WORK = std::size_t{1} << 15;
constexpr std::size_t FORK_RANGE_WORK = FORK_WORK / 4;
// In the parcelon fork's parallel outputs, whose ranges work out their own rows of the product
// before they feed them, a call's work counts 32 multiply-adds of the product as one byte through
// an output's chain.
constexpr std::size_t PRODUCTS_PER_BYTE = 32;

// A call's words become symbols in chunks on the pool from 128 Ki words: at 666/999 this took some
// 9 ms of a split on the calling thread alone (8 cores, 64 MiB: 140/210 0.106 -> 0.096 s, 10/15
// 0.065 -> 0.059 s, its symbols at 666/999 8.5-11 -> 6.1-6.7 ms a run). A chunk is a quarter of it.
constexpr std::size_t SYMBOL_PAIRS = std::size_t{1} << 17;

// The lines of a two-symbol set (2/3) are evaluated by ranges of groups on the pool from this many
// groups, a range taking at least a quarter of them: on the calling thread alone they took some
// 17 ms of a 64 MiB split on six cores.
constexpr std::size_t LINE_GROUPS = std::size_t{1} << 15;

// The fork's matrix of powers is filled by rows on the pool from this many elements: at 666/999
// its construction took 6.2 ms on one thread, 2.5 ms on 15.
constexpr std::size_t POWERS_SETUP = std::size_t{1} << 16;

// The inverse of a Vandermonde matrix is worked out by columns, and its rows set, on the pool from
// this many elements: at 666 pieces it took some 4 ms of a rebuild's start on one thread.
constexpr std::size_t INVERSE_SETUP = std::size_t{1} << 16;

// The files named to a rebuild are opened, and their pieces' headers read, on the pool from this
// many: each takes some microseconds of system calls (666 pieces: some 10 ms on one thread).
constexpr std::size_t FILES_APART = 16;

// A matrix product is split when it takes this many multiply-adds: the fork's batches at 140/210
// (5 million) come out slower split over 15 threads than on one, those at 666/999 (24 million)
// much faster. Each part takes at least MATRIX_SHARE, some 30 microseconds.
constexpr std::size_t MATRIX_SPLIT = std::size_t{1} << 23;
constexpr std::size_t MATRIX_SHARE = std::size_t{1} << 19;

// The elements of a batch worth pairing on several threads, and the least share of one: pairing is
// a copy, some 0.1 ms a share.
constexpr std::size_t PAIRING_SPLIT = std::size_t{1} << 18;
constexpr std::size_t PAIRING_SHARE = std::size_t{1} << 16;

// The rows that need the error decoder are shared out when each part gets at least this many
// multiply-adds (some 30 microseconds) of syndromes: a row at 140/210 takes 15,000, at 10/15 75.
constexpr std::size_t CORRECTION_SHARE = std::size_t{1} << 15;

// The least text, over all the sources of a join, for reading and decoding them on the pool (and
// for the join in stripes): about a quarter of a millisecond on one thread.
constexpr std::uint64_t JOIN_TEXT = std::uint64_t{1} << 18;
// The fewest sources read in rounds on the pool: with few, the join's own work and the output take
// most of a rebuild, and the rounds, which take turns with the join instead of running beside it,
// lose more than the reading on several threads gains (10 of 15 pieces: 0.140 s before, 0.151 s in
// rounds, with 15 threads).
constexpr int JOIN_SOURCES = 32;

}  // namespace parcelon::parallel
