#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Times parcelon and unparcelon against par2 and zfec on the same jobs and prints one Markdown table:
# median wall time, throughput of input, peak memory and the ratio to each peer and to the job's floor
# on this machine (see floor_once). The jobs without a
# core count in their name run pinned to one core; the others run on all the cores the script may use
# (par2 with as many threads), on two cores, with 1 to 15 threads, or correct damaged pieces.
#
# Usage: bench/run.sh [--micro]
#   --micro         afterwards also run the kernel micro benchmarks (Google Benchmark)
# Environment:
#   RUNS=5          runs of every tool on every job, taken in turn
#   SCALING_RUNS=3  runs of the scaling jobs
#   BENCH_CPU=2     the core that every run is pinned to
#   BENCH_DIR=...   where the inputs and outputs go (default: a fresh temporary folder, removed after)
#   BENCH_BUILD=... the build folder (default: build-bench in the source tree)
#   BENCH_ONLY=re   run only the jobs whose name matches the extended regular expression re
#                   (e.g. 'all [0-9]+ cores', 'on cores', '^correct', 'threads?$')
#   BENCH_MIB=64    the input size of the jobs (the size scaling uses a quarter and four times it)
#   BENCH_NO_BUILD=1  use the programs already in BENCH_BUILD as they are
#   BENCH_BASELINE=...  a Release build folder of an earlier version: its parcelon and unparcelon
#                   also run in every one-core job, taken in turn with the others, so that a change is
#                   measured before and after in one run (column "× baseline")
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
RUNS=${RUNS:-5}
SCALING_RUNS=${SCALING_RUNS:-3}
CPU=${BENCH_CPU:-2}
BUILD=${BENCH_BUILD:-$ROOT/build-bench}
ONLY=${BENCH_ONLY:-.}
BASELINE=${BENCH_BASELINE:-}
MICRO=0
[[ "${1:-}" == "--micro" ]] && MICRO=1
PY=/usr/bin/python3  # Debian's python3-zfec is installed for the system interpreter
MIB=$((1024 * 1024))
SIZE=${BENCH_MIB:-64}
NCORES=$(nproc)  # the cores this script, and so every unpinned run, may use
HERE=$ROOT/bench

log() { echo "$*" >&2; }

# --- The tools: installed from Debian's packages when missing. -------------------------------------
install_missing() {
    local packages=()
    command -v cmake >/dev/null || packages+=(cmake)
    command -v g++ >/dev/null || packages+=(g++)
    command -v make >/dev/null || packages+=(make)
    command -v taskset >/dev/null || packages+=(util-linux)
    [[ -x /usr/bin/time ]] || packages+=(time)
    command -v par2 >/dev/null || packages+=(par2)
    command -v strace >/dev/null || packages+=(strace)
    [[ -x $PY ]] && $PY -c 'import zfec.easyfec' 2>/dev/null || packages+=(python3 python3-zfec)
    [[ -f /usr/include/benchmark/benchmark.h ]] || packages+=(libbenchmark-dev)
    ((${#packages[@]} == 0)) && return
    log "Installing ${packages[*]}"
    local sudo=()
    ((EUID == 0)) || sudo=(sudo)
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${packages[@]}" >/dev/null
}

build() {
    [[ -n "${BENCH_NO_BUILD:-}" ]] && return
    log "Building a Release build in $BUILD"
    mkdir -p "$BUILD"
    local output=$BUILD/bench-build.log
    if ! { cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DPARCELON_BUILD_TESTS=OFF \
        -DPARCELON_BUILD_BENCHMARKS=ON && cmake --build "$BUILD" -j"$(nproc)"; } >"$output" 2>&1; then
        cat "$output" >&2
        exit 1
    fi
}

# --- zfec through its easyfec module: one file per share, and back from the last k shares. --------
ZFEC_SPLIT='
import sys, zfec.easyfec as fec
k, m, path = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
with open(path, "rb") as f: data = f.read()
for i, share in enumerate(fec.Encoder(k, m).encode(data)):
    with open("share.%03d" % i, "wb") as f: f.write(share)
'
ZFEC_JOIN='
import sys, zfec.easyfec as fec
k, m, length, out = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
numbers = list(range(m - k, m))
shares = []
for i in numbers:
    with open("share.%03d" % i, "rb") as f: shares.append(f.read())
with open(out, "wb") as f: f.write(fec.Decoder(k, m).decode(shares, numbers, len(shares[0]) * k - length))
'

# --- Inputs and job sets. ----------------------------------------------------------------------------
# The -s value that makes parcelon need exactly `needed` pieces for a file of `length` bytes: a piece of
# s lines carries 48 * s - 240 bytes.
piece_size_for() {
    local length=$1 needed=$2
    local capacity=$(((length + 10 + needed - 1) / needed))
    local s=$(((capacity + 240 + 47) / 48))
    local got=$(((length + 10 + 48 * s - 240 - 1) / (48 * s - 240)))
    ((got == needed)) || { log "no piece size gives $needed pieces for $length bytes"; exit 1; }
    echo "$s"
}

make_input() {
    local mib=$1 file=$WORK/in$1.bin
    [[ -f $file ]] || head -c $((mib * MIB)) /dev/urandom >"$file"
    echo "$file"
}

# --- Timing. ---------------------------------------------------------------------------------------
declare -A TIMES PEAKS INPUT_BYTES PEAK_RATES
JOBS=()
declare -A JOB_TOOLS LABELS

# The cores the script may use, in order, and the first N of them from the pinned core on (wrapping
# around), as a list for taskset: `cores_from 2` is "2,3" when BENCH_CPU is 2.
ALLOWED=()
allowed_cores() {
    local list part
    list=$(awk -F':[ \t]*' '/^Cpus_allowed_list/ { print $2 }' /proc/self/status)
    IFS=, read -ra parts <<<"$list"
    for part in "${parts[@]}"; do
        if [[ $part == *-* ]]; then
            local c
            for ((c = ${part%-*}; c <= ${part#*-}; c++)); do ALLOWED+=("$c"); done
        else
            ALLOWED+=("$part")
        fi
    done
}
cores_from() {
    local n=$1 start=0 i out=()
    for ((i = 0; i < ${#ALLOWED[@]}; i++)); do [[ ${ALLOWED[i]} == "$CPU" ]] && start=$i; done
    for ((i = 0; i < n; i++)); do out+=("${ALLOWED[(start + i) % ${#ALLOWED[@]}]}"); done
    local IFS=,
    echo "${out[*]}"
}

# Whether this unparcelon takes -j N; without it the thread rows limit its cores with taskset.
unparcelon_has_jobs() {
    local help
    help=$("$BUILD/unparcelon" --help 2>&1 || true)
    [[ $help == *--jobs* ]]
}

# run_once JOB TOOL DIR CORES COMMAND...: one timed run in DIR, pinned to CORES (a taskset list, or
# "all" for no pinning); records the wall time and the peak resident memory of the run.
run_once() {
    local job=$1 tool=$2 dir=$3 cores=$4
    shift 4
    local report=$WORK/time.txt
    local start end pin=()
    [[ $cores == all ]] || pin=(taskset -c "$cores")
    start=$EPOCHREALTIME
    (cd "$dir" && /usr/bin/time -v -o "$report" "${pin[@]}" "$@" >/dev/null 2>"$WORK/stderr.txt") || {
        log "$tool failed on $job:"
        cat "$WORK/stderr.txt" >&2
        exit 1
    }
    end=$EPOCHREALTIME
    TIMES["$job|$tool"]+="$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f ", b - a }')"
    local kb
    kb=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$report")
    local old=${PEAKS["$job|$tool"]:-0}
    ((kb > old)) && PEAKS["$job|$tool"]=$kb || true
}

# --- The floor: what this machine needs for a job at the least. -----------------------------------
# The floor of a job is the time of its file system calls alone (the same opens, reads, writes,
# flushes and renames on the same files, without computing anything) plus its multiply-adds at the
# peak of the widest vectors this processor has, both measured on the cores the job runs on. The calls
# are those of one run of parcelon or unparcelon traced with strace, replayed by bench/floor's program
# on as many threads as the run had; the peak is that program's loop of vpmaddwd (512 or 256 bits, as
# the processor has) on as many threads as the job's cores.
FLOOR=""
floor_ready() { [[ -n $FLOOR ]]; }
find_floor() {
    [[ -x $BUILD/bench/parcelon_floor ]] && command -v strace >/dev/null && FLOOR=$BUILD/bench/parcelon_floor
    floor_ready || log "no floor: $BUILD/bench/parcelon_floor or strace is missing"
}

# pin_for CORES: the taskset prefix of a run on CORES ("all": none), in the array PIN.
pin_for() {
    PIN=()
    [[ $1 == all ]] || PIN=(taskset -c "$1")
}

# peak_rate CORES THREADS: the multiply-adds a second of THREADS threads of the peak loop on CORES,
# measured once for each (in the shell itself, not a subshell, which would forget it), in PEAK.
peak_rate() {
    local key="$1|$2"
    if [[ -z ${PEAK_RATES[$key]:-} ]]; then
        pin_for "$1"
        PEAK_RATES[$key]=$("${PIN[@]}" "$FLOOR" peak "$2")
    fi
    PEAK=${PEAK_RATES[$key]% *}
}

# trace_job DIR CORES COMMAND...: one run of COMMAND in DIR on CORES under strace, its file system
# calls in $WORK/trace, one file a thread.
trace_job() {
    local dir=$1 cores=$2
    shift 2
    rm -rf "$WORK/trace" && mkdir -p "$WORK/trace"
    pin_for "$cores"
    (cd "$dir" && "${PIN[@]}" strace -f -ff -X raw -s 0 -ttt -e trace=%file,%desc -o "$WORK/trace/t" "$@" >/dev/null 2>&1) || {
        log "the traced run failed in $dir: $*"
        exit 1
    }
}

# floor_once JOB DIR CORES THREADS MADDS: the traced calls replayed in DIR on CORES, prepared as for a
# run of the job, plus MADDS multiply-adds at the peak of THREADS threads on CORES: one floor time.
floor_once() {
    local job=$1 dir=$2 cores=$3 threads=$4 madds=$5 calls
    pin_for "$cores"
    calls=$(cd "$dir" && "${PIN[@]}" "$FLOOR" replay "$WORK"/trace/t.* 2>/dev/null) || {
        log "the floor's replay failed on $job"
        exit 1
    }
    peak_rate "$cores" "$threads"
    TIMES["$job|floor"]+="$(awk -v c="$calls" -v m="$madds" -v r="$PEAK" 'BEGIN { printf "%.4f ", c + m / r }')"
}

# The threads of a job's peak: one a core it runs on.
core_count() {
    if [[ $1 == all ]]; then echo "$NCORES"; else tr , '\n' <<<"$1" | grep -c .; fi
}

# add_job NAME BYTES TOOLS [TOOL=LABEL...]: a row for each tool, named by its label in the table
# (by the tool itself when it has none). The ratio columns compare parcelon, unparcelon and damaged
# with the tools par2, zfec and clean of the same job.
add_job() {
    local job=$1 bytes=$2 tools=$3
    shift 3
    JOBS+=("$job")
    INPUT_BYTES[$job]=$bytes
    JOB_TOOLS[$job]=$tools
    local pair
    for pair in "$@"; do LABELS["$job|${pair%%=*}"]=${pair#*=}; done
}

# The counts a job means are the counts parcelon used.
check_piece_count() {
    local job=$1 dir=$2 total=$3 pieces
    pieces=$(ls "$dir" | grep -c '^in\.[0-9][0-9][0-9]$' || true)
    ((pieces == total)) || { log "$job: parcelon wrote $pieces pieces, not $total"; exit 1; }
}

# split_job NAME MIB NEEDED TOTAL S_OPTION RUNS [CORES [PEERS]]: parcelon against par2 and zfec
# (zfec only up to 256 shares), every run on CORES (default: pinned to the one core; "all": not
# pinned). par2 gets as many threads as CORES has cores. PEERS, when given, is the peers to run
# ("" for parcelon alone).
split_job() {
    local job=$1 mib=$2 needed=$3 total=$4 sopt=$5 runs=$6 cores=${7:-$CPU}
    [[ $job =~ $ONLY ]] || return 0
    local input
    input=$(make_input "$mib")
    local peers="par2"
    ((total <= 256)) && peers+=" zfec"
    (($# >= 8)) && peers=$8
    local tools="parcelon $peers" threads
    [[ -n $BASELINE && $cores == "$CPU" ]] && tools+=" baseline"
    floor_ready && tools+=" floor"
    threads=$(core_count "$cores")
    local labels=()
    [[ $cores == "$CPU" ]] || labels=("par2=par2 -t$threads")
    add_job "$job" $((mib * MIB)) "$tools" "${labels[@]}" "baseline=parcelon, baseline"
    local dir=$WORK/split
    log "$job"
    if floor_ready; then
        rm -rf "$dir" && mkdir -p "$dir" && ln -s "$input" "$dir/in.bin"
        trace_job "$dir" "$cores" "$BUILD/parcelon" $sopt in.bin
    fi
    for ((r = 0; r < runs; r++)); do
        for tool in $tools; do
            rm -rf "$dir" && mkdir -p "$dir" && ln -s "$input" "$dir/in.bin"
            case $tool in
                parcelon)
                    run_once "$job" parcelon "$dir" "$cores" "$BUILD/parcelon" $sopt in.bin
                    check_piece_count "$job" "$dir" "$total"
                    ;;
                baseline)
                    run_once "$job" baseline "$dir" "$cores" "$BASELINE/parcelon" $sopt in.bin
                    check_piece_count "$job" "$dir" "$total"
                    ;;
                par2) run_once "$job" par2 "$dir" "$cores" par2 create -q -q -t"$threads" -b"$needed" -c$((total - needed)) in.par2 in.bin ;;
                zfec) run_once "$job" zfec "$dir" "$cores" $PY -c "$ZFEC_SPLIT" "$needed" "$total" in.bin ;;
                # Every piece's word of a row is a product of the row's `needed` words: total
                # multiply-adds for each word of the input.
                floor) floor_once "$job" "$dir" "$cores" "$threads" $((total * mib * MIB / 2)) ;;
            esac
        done
    done
    rm -rf "$dir"
}

# rebuild_job NAME MIB NEEDED TOTAL S_OPTION [CORES [RUNS [PEERS [OPTION...]]]]: unparcelon from the
# `needed` highest-numbered pieces against zfec's decoder from its last k shares (zfec only up to 256
# shares), every run on CORES as for split_job. PEERS, when given, is "zfec" or "" (unparcelon alone);
# the OPTIONs go to unparcelon.
rebuild_job() {
    local job=$1 mib=$2 needed=$3 total=$4 sopt=$5 cores=${6:-$CPU} runs=${7:-$RUNS}
    [[ $job =~ $ONLY ]] || return 0
    local peers=""
    ((total <= 256)) && peers=zfec
    (($# >= 8)) && peers=$8
    local jopt=("${@:9}")
    local input
    input=$(make_input "$mib")
    local tools="unparcelon${peers:+ $peers}"
    [[ -n $BASELINE && $cores == "$CPU" ]] && tools+=" baseline"
    floor_ready && tools+=" floor"
    add_job "$job" $((mib * MIB)) "$tools" "baseline=unparcelon, baseline"
    local dir=$WORK/rebuild
    rm -rf "$dir" && mkdir -p "$dir" && ln -s "$input" "$dir/in.bin"
    (cd "$dir" && "$BUILD/parcelon" $sopt in.bin >/dev/null)
    check_piece_count "$job" "$dir" "$total"
    [[ $tools == *zfec* ]] && (cd "$dir" && $PY -c "$ZFEC_SPLIT" "$needed" "$total" in.bin)
    local pieces=()
    for ((k = total - needed + 1; k <= total; k++)); do pieces+=("$(printf 'in.%03d' "$k")"); done
    log "$job"
    # The peak's threads: one a core, or the threads -j asks for.
    local threads
    threads=$(core_count "$cores")
    [[ ${jopt[0]:-} == -j && ${jopt[1]:-0} != 0 ]] && threads=${jopt[1]}
    if floor_ready; then
        rm -f "$dir/out.bin"
        trace_job "$dir" "$cores" "$BUILD/unparcelon" ${jopt[@]+"${jopt[@]}"} -q -f -o out.bin "${pieces[@]}"
    fi
    for ((r = 0; r < runs; r++)); do
        rm -f "$dir/out.bin"
        run_once "$job" unparcelon "$dir" "$cores" "$BUILD/unparcelon" ${jopt[@]+"${jopt[@]}"} -q -f -o out.bin "${pieces[@]}"
        cmp -s "$dir/out.bin" "$input" || { log "$job: unparcelon rebuilt a different file"; exit 1; }
        if [[ $tools == *baseline* ]]; then
            rm -f "$dir/out.bin"
            run_once "$job" baseline "$dir" "$cores" "$BASELINE/unparcelon" -q -f -o out.bin "${pieces[@]}"
            cmp -s "$dir/out.bin" "$input" || { log "$job: the baseline unparcelon rebuilt a different file"; exit 1; }
        fi
        if floor_ready; then
            rm -f "$dir/out.bin"
            # Each word of the file is a product of `needed` words of the pieces.
            floor_once "$job" "$dir" "$cores" "$threads" $((needed * mib * MIB / 2))
        fi
        [[ $tools == *zfec* ]] || continue
        rm -f "$dir/out.bin"
        run_once "$job" zfec "$dir" "$cores" $PY -c "$ZFEC_JOIN" "$needed" "$total" $((mib * MIB)) out.bin
        cmp -s "$dir/out.bin" "$input" || { log "$job: zfec rebuilt a different file"; exit 1; }
    done
    rm -rf "$dir"
}

# correct_job NAME MIB NEEDED TOTAL S_OPTION [CORES [OPTION...]]: `unparcelon -t` on all the pieces,
# each damaged by bench/damage.py (one wrong Base64 character per 1,000 lines, one line of the wrong
# length), against `unparcelon -t` on the same pieces intact; both on CORES as for split_job (default:
# pinned to the one core), the OPTIONs given to both.
correct_job() {
    local job=$1 mib=$2 needed=$3 total=$4 sopt=$5 cores=${6:-$CPU}
    local jopt=("${@:7}")
    [[ $job =~ $ONLY ]] || return 0
    local input
    input=$(make_input "$mib")
    local tools="clean damaged"
    [[ -n $BASELINE && $cores == "$CPU" ]] && tools+=" baseline_damaged"
    add_job "$job" $((mib * MIB)) "$tools" "clean=unparcelon -t, intact" "damaged=unparcelon -t, damaged" \
        "baseline_damaged=unparcelon -t, damaged, baseline"
    local clean=$WORK/clean damaged=$WORK/damaged
    rm -rf "$clean" "$damaged" && mkdir -p "$clean" "$damaged" && ln -s "$input" "$clean/in.bin"
    (cd "$clean" && "$BUILD/parcelon" $sopt in.bin >/dev/null && rm in.bin)
    check_piece_count "$job" "$clean" "$total"
    local pieces=()
    for ((k = 1; k <= total; k++)); do pieces+=("$(printf 'in.%03d' "$k")"); done
    (cd "$clean" && cp "${pieces[@]}" "$damaged"/)
    (cd "$damaged" && $PY "$HERE/damage.py" "${pieces[@]}")
    # Every piece must be found damaged, and the whole set still verified.
    local found
    found=$(cd "$damaged" && "$BUILD/unparcelon" -q -t "${pieces[@]}" 2>&1 | grep -c 'damaged' || true)
    ((found == total)) || { log "$job: unparcelon found $found damaged pieces, not $total"; exit 1; }
    log "$job"
    for ((r = 0; r < RUNS; r++)); do
        run_once "$job" clean "$clean" "$cores" "$BUILD/unparcelon" ${jopt[@]+"${jopt[@]}"} -q -t "${pieces[@]}"
        run_once "$job" damaged "$damaged" "$cores" "$BUILD/unparcelon" ${jopt[@]+"${jopt[@]}"} -q -t "${pieces[@]}"
        [[ -z $BASELINE || $cores != "$CPU" ]] || run_once "$job" baseline_damaged "$damaged" "$cores" "$BASELINE/unparcelon" -q -t "${pieces[@]}"
    done
    rm -rf "$clean" "$damaged"
}

median() {
    tr ' ' '\n' | grep . | sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

print_table() {
    echo "| Job | Tool | Median s | MB/s | Peak MiB | × par2 | × zfec | × floor | × intact | × baseline |"
    echo "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|"
    local job tool
    for job in "${JOBS[@]}"; do
        declare -A med=()
        for tool in ${JOB_TOOLS[$job]}; do med[$tool]=$(echo "${TIMES["$job|$tool"]}" | median); done
        for tool in ${JOB_TOOLS[$job]}; do
            local t=${med[$tool]} ours="" vs_par2="" vs_zfec="" vs_floor="" vs_clean="" vs_base="" base=baseline
            [[ $tool == parcelon || $tool == unparcelon || $tool == damaged ]] && ours=1
            [[ -n $ours && -n ${med[par2]:-} ]] && vs_par2=$(awk -v a="$t" -v b="${med[par2]}" 'BEGIN { printf "%.2f", a / b }')
            [[ -n $ours && -n ${med[zfec]:-} ]] && vs_zfec=$(awk -v a="$t" -v b="${med[zfec]}" 'BEGIN { printf "%.2f", a / b }')
            [[ -n $ours && -n ${med[floor]:-} ]] && vs_floor=$(awk -v a="$t" -v b="${med[floor]}" 'BEGIN { printf "%.2f", a / b }')
            [[ -n $ours && -n ${med[clean]:-} ]] && vs_clean=$(awk -v a="$t" -v b="${med[clean]}" 'BEGIN { printf "%.2f", a / b }')
            [[ $tool == damaged ]] && base=baseline_damaged
            [[ -n $ours && -n ${med[$base]:-} ]] && vs_base=$(awk -v a="$t" -v b="${med[$base]}" 'BEGIN { printf "%.2f", a / b }')
            awk -v job="$job" -v tool="${LABELS["$job|$tool"]:-$tool}" -v t="$t" -v bytes="${INPUT_BYTES[$job]}" \
                -v kb="${PEAKS["$job|$tool"]:-}" -v p="$vs_par2" -v z="$vs_zfec" -v f="$vs_floor" -v c="$vs_clean" -v o="$vs_base" \
                'BEGIN { mem = kb == "" ? "" : sprintf("%.1f", kb / 1024)
                         printf "| %s | %s | %.3f | %.0f | %s | %s | %s | %s | %s | %s |\n", job, tool, t, bytes / 1e6 / t, mem, p, z, f, c, o }'
        done
        unset med
    done
}

main() {
    install_missing
    build
    local own_work=""
    if [[ -z "${BENCH_DIR:-}" ]]; then
        WORK=$(mktemp -d)
        own_work=$WORK
    else
        WORK=$BENCH_DIR
        mkdir -p "$WORK"
    fi
    [[ -n $own_work ]] && trap "rm -rf '$own_work'" EXIT

    allowed_cores
    find_floor
    local L=$((SIZE * MIB)) M=$SIZE
    # The -s option for `needed` pieces: none when the default piece size gives that many.
    s_option() {
        local length=$1 needed=$2
        (((length + 10 + 48 * 10000 - 240 - 1) / (48 * 10000 - 240) == needed)) && return
        local s
        s=$(piece_size_for "$length" "$needed") || exit 1
        echo "-s $s"
    }
    local s2 s10 s140 s666
    s2=$(s_option $L 2)
    s10=$(s_option $L 10)
    s140=$(s_option $L 140)
    s666=$(s_option $L 666)
    # One core, pinned.
    split_job "split $M MiB 2/3" "$M" 2 3 "$s2" "$RUNS"
    split_job "split $M MiB 10/15" "$M" 10 15 "$s10" "$RUNS"
    split_job "split $M MiB 140/210" "$M" 140 210 "$s140" "$RUNS"
    rebuild_job "rebuild $M MiB 2/3" "$M" 2 3 "$s2"
    rebuild_job "rebuild $M MiB 10/15" "$M" 10 15 "$s10"
    rebuild_job "rebuild $M MiB 140/210" "$M" 140 210 "$s140"
    rebuild_job "rebuild $M MiB 666/999" "$M" 666 999 "$s666"
    # All the cores the script may use, not pinned: par2 with as many threads, unparcelon with -j 0
    # when it has -j (all the cores it may run on), zfec as it is.
    local all="all $NCORES cores" jall=()
    unparcelon_has_jobs && jall=(-j 0)
    split_job "split $M MiB 2/3 $all" "$M" 2 3 "$s2" "$RUNS" all
    split_job "split $M MiB 10/15 $all" "$M" 10 15 "$s10" "$RUNS" all
    split_job "split $M MiB 140/210 $all" "$M" 140 210 "$s140" "$RUNS" all
    split_job "split $M MiB 666/999 $all" "$M" 666 999 "$s666" "$RUNS" all
    rebuild_job "rebuild $M MiB 2/3 $all" "$M" 2 3 "$s2" all "$RUNS" zfec ${jall[@]+"${jall[@]}"}
    rebuild_job "rebuild $M MiB 10/15 $all" "$M" 10 15 "$s10" all "$RUNS" zfec ${jall[@]+"${jall[@]}"}
    rebuild_job "rebuild $M MiB 140/210 $all" "$M" 140 210 "$s140" all "$RUNS" zfec ${jall[@]+"${jall[@]}"}
    rebuild_job "rebuild $M MiB 666/999 $all" "$M" 666 999 "$s666" all "$RUNS" "" ${jall[@]+"${jall[@]}"}
    # Two cores, as on a small machine or CI runner: parcelon and par2 -t2 on the same two.
    local two
    two=$(cores_from 2)
    split_job "split $M MiB 140/210 on cores $two" "$M" 140 210 "$s140" "$RUNS" "$two" par2
    # The correcting rebuild, one core.
    correct_job "correct $M MiB 10/15" "$M" 10 15 "$s10"
    correct_job "correct $M MiB 140/210" "$M" 140 210 "$s140"
    # The same on all the cores, where the rows that need the error decoder are shared out too.
    correct_job "correct $M MiB 10/15 $all" "$M" 10 15 "$s10" all ${jall[@]+"${jall[@]}"}
    correct_job "correct $M MiB 140/210 $all" "$M" 140 210 "$s140" all ${jall[@]+"${jall[@]}"}
    # Threads at 140/210: parcelon on the first N cores from the pinned one; unparcelon with -j N
    # (not pinned) when it has -j, else on those N cores.
    local n threads_how="taskset"
    unparcelon_has_jobs && threads_how="-j N"
    for n in 1 2 4 8 15; do
        if ((n > ${#ALLOWED[@]})); then
            log "threads: $n is more than the ${#ALLOWED[@]} cores this script may use, skipped"
            continue
        fi
        local t="$n threads"
        ((n == 1)) && t="1 thread"
        split_job "split $M MiB 140/210 $t" "$M" 140 210 "$s140" "$SCALING_RUNS" "$(cores_from "$n")" ""
        if [[ $threads_how == taskset ]]; then
            rebuild_job "rebuild $M MiB 140/210 $t" "$M" 140 210 "$s140" "$(cores_from "$n")" "$SCALING_RUNS" ""
        else
            rebuild_job "rebuild $M MiB 140/210 $t" "$M" 140 210 "$s140" all "$SCALING_RUNS" "" -j "$n"
        fi
    done
    # Scaling: the 10/15 split over input size, and the split over the piece count, one core.
    local mib needed
    for mib in $((M > 4 ? M / 4 : 1)) $((M * 4)); do
        split_job "split $mib MiB 10/15" "$mib" 10 15 "$(s_option $((mib * MIB)) 10)" "$SCALING_RUNS"
    done
    for needed in 20 200 666; do
        split_job "split $M MiB $needed/$((needed * 3 / 2))" "$M" "$needed" $((needed * 3 / 2)) \
            "$(s_option $L "$needed")" "$SCALING_RUNS"
    done

    echo
    echo "One core (pinned to core $CPU of $(nproc)): $(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo)," \
        "median of $RUNS runs ($SCALING_RUNS for the scaling jobs), outputs in $(df -T "$WORK" | awk 'NR == 2 { print $2 }')."
    echo "Jobs with \"all $NCORES cores\" run unpinned (par2 with -t$NCORES); \"on cores\" pins parcelon and par2 to those;" \
        "\"N threads\": parcelon on N cores from core $CPU, unparcelon $([[ $threads_how == taskset ]] && echo "on N cores" || echo "with -j N, unpinned");" \
        "\"correct\": unparcelon -t on all the pieces, intact and with one wrong character per 1,000 lines and one short line in each (one core, or unpinned with -j 0)."
    if floor_ready; then
        peak_rate "$CPU" 1
        # Every peak measured, in G multiply-adds a second: "272 with 1 thread on cores 3, ...".
        local key peaks=""
        for key in "${!PEAK_RATES[@]}"; do
            peaks+="${peaks:+, }$(awk -v r="${PEAK_RATES[$key]% *}" 'BEGIN { printf "%.0f", r / 1e9 }')"
            local n=${key#*|} cores=${key%|*}
            peaks+=" with $n thread$( ((n > 1)) && echo s) on $([[ $cores == all ]] && echo "all cores" || echo "cores $cores")"
        done
        echo "\"floor\": the job's file system calls replayed alone from an strace of one run (bench/floor)," \
            "plus its multiply-adds (total or needed for each 16-bit word of the input) at the peak of" \
            "$("$FLOOR" peak 1 | awk '{ print ($2 > 0 ? $2 "-bit vpmaddwd" : "scalar multiply-adds") }') measured on the same cores" \
            "(G multiply-adds a second: $peaks)."
    fi
    echo
    print_table
    if ((MICRO)); then
        echo
        "$BUILD/bench/parcelon_micro" --benchmark_format=console
    fi
}

main
