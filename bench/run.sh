#!/usr/bin/env bash
# Times parcelon and unparcelon against par2 and zfec on the same jobs, on one core, and prints one
# Markdown table: median wall time, throughput of input, peak memory and the ratio to each peer.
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
#   BENCH_NO_BUILD=1  use the programs already in BENCH_BUILD as they are
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
RUNS=${RUNS:-5}
SCALING_RUNS=${SCALING_RUNS:-3}
CPU=${BENCH_CPU:-2}
BUILD=${BENCH_BUILD:-$ROOT/build-bench}
ONLY=${BENCH_ONLY:-.}
MICRO=0
[[ "${1:-}" == "--micro" ]] && MICRO=1
PY=/usr/bin/python3  # Debian's python3-zfec is installed for the system interpreter
MIB=$((1024 * 1024))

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
declare -A TIMES PEAKS INPUT_BYTES
JOBS=()
declare -A JOB_TOOLS

# run_once JOB TOOL DIR COMMAND...: one timed run in DIR, pinned to the core; records the wall time
# and the peak resident memory of the run.
run_once() {
    local job=$1 tool=$2 dir=$3
    shift 3
    local report=$WORK/time.txt
    local start end
    start=$EPOCHREALTIME
    (cd "$dir" && /usr/bin/time -v -o "$report" taskset -c "$CPU" "$@" >/dev/null 2>"$WORK/stderr.txt") || {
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

add_job() {
    local job=$1 bytes=$2 tools=$3
    JOBS+=("$job")
    INPUT_BYTES[$job]=$bytes
    JOB_TOOLS[$job]=$tools
}

# The counts a job means are the counts parcelon used.
check_piece_count() {
    local job=$1 dir=$2 total=$3 pieces
    pieces=$(ls "$dir" | grep -c '^in\.[0-9][0-9][0-9]$' || true)
    ((pieces == total)) || { log "$job: parcelon wrote $pieces pieces, not $total"; exit 1; }
}

# split_job NAME MIB NEEDED TOTAL S_OPTION RUNS: parcelon against par2 and zfec (zfec only up to 256 shares).
split_job() {
    local job=$1 mib=$2 needed=$3 total=$4 sopt=$5 runs=$6
    [[ $job =~ $ONLY ]] || return 0
    local input
    input=$(make_input "$mib")
    local tools="parcelon par2"
    ((total <= 256)) && tools+=" zfec"
    add_job "$job" $((mib * MIB)) "$tools"
    local dir=$WORK/split
    log "$job"
    for ((r = 0; r < runs; r++)); do
        for tool in $tools; do
            rm -rf "$dir" && mkdir -p "$dir" && ln -s "$input" "$dir/in.bin"
            case $tool in
                parcelon)
                    run_once "$job" parcelon "$dir" "$BUILD/parcelon" $sopt in.bin
                    check_piece_count "$job" "$dir" "$total"
                    ;;
                par2) run_once "$job" par2 "$dir" par2 create -q -q -t1 -b"$needed" -c$((total - needed)) in.par2 in.bin ;;
                zfec) run_once "$job" zfec "$dir" $PY -c "$ZFEC_SPLIT" "$needed" "$total" in.bin ;;
            esac
        done
    done
    rm -rf "$dir"
}

# rebuild_job NAME MIB NEEDED TOTAL S_OPTION: unparcelon from the `needed` highest-numbered pieces
# against zfec's decoder from its last k shares.
rebuild_job() {
    local job=$1 mib=$2 needed=$3 total=$4 sopt=$5
    [[ $job =~ $ONLY ]] || return 0
    local input
    input=$(make_input "$mib")
    add_job "$job" $((mib * MIB)) "unparcelon zfec"
    local dir=$WORK/rebuild
    rm -rf "$dir" && mkdir -p "$dir" && ln -s "$input" "$dir/in.bin"
    (cd "$dir" && "$BUILD/parcelon" $sopt in.bin >/dev/null && $PY -c "$ZFEC_SPLIT" "$needed" "$total" in.bin)
    local pieces=()
    for ((k = total - needed + 1; k <= total; k++)); do pieces+=("$(printf 'in.%03d' "$k")"); done
    log "$job"
    for ((r = 0; r < RUNS; r++)); do
        rm -f "$dir/out.bin"
        run_once "$job" unparcelon "$dir" "$BUILD/unparcelon" -q -f -o out.bin "${pieces[@]}"
        cmp -s "$dir/out.bin" "$input" || { log "$job: unparcelon rebuilt a different file"; exit 1; }
        rm -f "$dir/out.bin"
        run_once "$job" zfec "$dir" $PY -c "$ZFEC_JOIN" "$needed" "$total" $((mib * MIB)) out.bin
        cmp -s "$dir/out.bin" "$input" || { log "$job: zfec rebuilt a different file"; exit 1; }
    done
    rm -rf "$dir"
}

median() {
    tr ' ' '\n' | grep . | sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

print_table() {
    echo "| Job | Tool | Median s | MB/s | Peak MiB | × par2 | × zfec |"
    echo "|---|---|---:|---:|---:|---:|---:|"
    local job tool
    for job in "${JOBS[@]}"; do
        declare -A med=()
        for tool in ${JOB_TOOLS[$job]}; do med[$tool]=$(echo "${TIMES["$job|$tool"]}" | median); done
        for tool in ${JOB_TOOLS[$job]}; do
            local t=${med[$tool]} ours="" vs_par2="" vs_zfec=""
            [[ $tool == parcelon || $tool == unparcelon ]] && ours=1
            [[ -n $ours && -n ${med[par2]:-} ]] && vs_par2=$(awk -v a="$t" -v b="${med[par2]}" 'BEGIN { printf "%.2f", a / b }')
            [[ -n $ours && -n ${med[zfec]:-} ]] && vs_zfec=$(awk -v a="$t" -v b="${med[zfec]}" 'BEGIN { printf "%.2f", a / b }')
            awk -v job="$job" -v tool="$tool" -v t="$t" -v bytes="${INPUT_BYTES[$job]}" -v kb="${PEAKS["$job|$tool"]}" \
                -v p="$vs_par2" -v z="$vs_zfec" \
                'BEGIN { printf "| %s | %s | %.3f | %.0f | %.1f | %s | %s |\n", job, tool, t, bytes / 1e6 / t, kb / 1024, p, z }'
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

    local L=$((64 * MIB))
    local s2 s10
    s2=$(piece_size_for $L 2)
    s10=$(piece_size_for $L 10)
    split_job "split 64 MiB 2/3" 64 2 3 "-s $s2" "$RUNS"
    split_job "split 64 MiB 10/15" 64 10 15 "-s $s10" "$RUNS"
    split_job "split 64 MiB 140/210" 64 140 210 "" "$RUNS"
    rebuild_job "rebuild 64 MiB 2/3" 64 2 3 "-s $s2"
    rebuild_job "rebuild 64 MiB 10/15" 64 10 15 "-s $s10"
    rebuild_job "rebuild 64 MiB 140/210" 64 140 210 ""
    # Scaling: the 10/15 split over input size, and the 64 MiB split over the piece count.
    local mib needed
    for mib in 16 256; do
        split_job "split $mib MiB 10/15" "$mib" 10 15 "-s $(piece_size_for $((mib * MIB)) 10)" "$SCALING_RUNS"
    done
    for needed in 20 200 666; do
        split_job "split 64 MiB $needed/$((needed * 3 / 2))" 64 "$needed" $((needed * 3 / 2)) \
            "-s $(piece_size_for $L "$needed")" "$SCALING_RUNS"
    done

    echo
    echo "One core (pinned to core $CPU of $(nproc)): $(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo)," \
        "median of $RUNS runs ($SCALING_RUNS for the scaling jobs), outputs in $(df -T "$WORK" | awk 'NR == 2 { print $2 }')."
    echo
    print_table
    if ((MICRO)); then
        echo
        "$BUILD/bench/parcelon_micro" --benchmark_format=console
    fi
}

main
