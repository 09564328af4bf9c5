#!/bin/bash
# SPDX-License-Identifier: MIT
# The print form through a simulated printer and scanner: a 2 KB key is split 1 of 3 and 9 of 27,
# unparcelon --print draws every piece into a PDF, Ghostscript renders its pages at 300 and 200 dpi,
# ImageMagick adds what a scanner adds (a 1 degree rotation, a blur of 0.7 pixel, noise, JPEG at
# quality 75), once or twice (print, scan, print, scan: the second print is of the first scan), and
# the tesseract program reads every page, restricted to the print form's characters (or, with -u,
# unparcelon reads the page images itself, through its OCR helper). For each setting it prints the
# lines misread by the tesseract program, the rows unparcelon had to erase in the pieces it read,
# whether unparcelon rebuilds the key, and whether --restore writes pieces byte-identical to the
# originals.
#
#   tools/print-scan-simulation.sh [-b BUILD] [-o OUT] [-j JOBS] [-u] [-n SEEDS] [-m]
#
# BUILD is the build folder holding parcelon, unparcelon and unparcelon-ocr (default build-test);
# the degraded page images are kept in OUT (default print-scan-out), one folder per setting, for
# fixtures. SEEDS are the first noise seeds of the runs (default 0; page N of a run with seed S has
# noise seed S + N, and S + N + 1000 for its second scan), so several runs show how often a setting
# comes back rather than whether one draw of noise happened to read. -m adds a 12 KB file split
# 1 of 2, whose pieces take 4 pages each, also rendered clean. Needs ghostscript, imagemagick,
# tesseract-ocr with tesseract-ocr-eng, poppler-utils and openssl.
set -euo pipefail
# One thread a page: the pages run side by side, and tesseract's own threads would fight them.
export OMP_THREAD_LIMIT=1

root=$(cd "$(dirname "$0")/.." && pwd)
build=build-test
out=print-scan-out
jobs=$(nproc)
reader=tesseract
seeds=0
splits=("1of3:-r 200" "9of27:-s 10 -r 200")
cycles=(once twice)
while getopts "b:o:j:un:m" option; do
    case $option in
        b) build=$OPTARG ;;
        o) out=$OPTARG ;;
        j) jobs=$OPTARG ;;
        u) reader=unparcelon ;;
        n) seeds=$OPTARG ;;
        m) splits+=("1of2-12k:-r 100"); cycles=(clean once twice) ;;
        *) echo "usage: $0 [-b BUILD] [-o OUT] [-j JOBS] [-u] [-n SEEDS] [-m]" >&2; exit 1 ;;
    esac
done
build=$(cd "$build" && pwd)
mkdir -p "$out"
out=$(cd "$out" && pwd)
for tool in gs convert tesseract pdftotext openssl; do
    command -v "$tool" >/dev/null || { echo "$0: $tool is needed" >&2; exit 1; }
done

# The characters of the print form's checked lines, as the library declares them.
whitelist=$(sed -n 's/.*PRINT_READ_CHARACTERS = "\(.*\)";/\1/p' "$root/parcelon/piece/PrintFormLayout.h")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The same bytes on every run: AES-CTR of zeros under a fixed key, 2048 of them for the key and
# 12288 for the larger file.
random_bytes() {
    head -c "$1" /dev/zero | openssl enc -aes-128-ctr -nosalt -K 00112233445566778899aabbccddeeff -iv 00000000000000000000000000000000
}
random_bytes 2048 > "$work/key.asc"
random_bytes 12288 > "$work/big.asc"

# What a scanner adds to a page image: $1 in, $2 out, $3 the rotation in degrees, $4 a noise seed.
scan() {
    convert "$1" -seed "$4" -background white -rotate "$3" -blur 0x0.7 -attenuate 0.5 +noise Gaussian \
        -colorspace Gray -quality 75 "$2"
}
export -f scan

# The rows unparcelon reports erased in the pieces it read, summed.
rows_erased() {
    sed -n 's/.*: \([0-9]*\) rows\{0,1\} erased.*/\1/p' "$1" | awk '{ n += $1 } END { print n + 0 }'
}

printf '%-9s %-4s %-6s %5s %5s %9s %7s %9s %9s\n' split dpi cycle seed pages misread erased rebuilds restore
for split in "${splits[@]}"; do
    name=${split%%:*}
    options=${split#*:}
    dir="$work/$name"
    mkdir -p "$dir"
    file=key.asc
    [ "$name" = 1of2-12k ] && file=big.asc
    cp "$work/$file" "$dir/"
    # shellcheck disable=SC2086
    (cd "$dir" && "$build/parcelon" $options "$file" >/dev/null)
    (cd "$dir" && "$build/unparcelon" -q --print form.pdf "${file%.asc}".0??)
    pdftotext -layout "$dir/form.pdf" - | sed -n 's/^ *\([0-9]\{4,\} .*\)/\1/p' | tr -s ' ' > "$dir/lines.txt"
    for dpi in 300 200; do
        rm -f "$dir"/page-*.png
        gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pnggray -r"$dpi" -sOutputFile="$dir/page-%02d.png" "$dir/form.pdf"
        for cycle in "${cycles[@]}"; do
          for seed in $seeds; do
            setting="$name-$dpi-$cycle-$seed"
            images="$out/$setting"
            rm -rf "$images"
            mkdir -p "$images"
            # The first scan turns the page by 1 degree; the second, of a print of the first scan,
            # turns it back by 0.6 degree and adds its own blur and noise.
            # Every page has noise of its own, as every pass through a scanner has.
            for page in "$dir"/page-*.png; do
                base=$(basename "$page" .png)
                number=${base#page-}
                echo "$page $images/$base.jpg $images/$base.first.jpg $cycle $((seed + 10#$number))"
            done | xargs -P "$jobs" -n 5 bash -c '
                if [ "$3" = clean ]; then cp "$0" "${1%.jpg}.png"; exit; fi
                scan "$0" "$2" 1 "$4"
                if [ "$3" = twice ]; then scan "$2" "$1" -0.6 "$((1000 + $4))"; rm "$2"; else mv "$2" "$1"; fi'
            scans=("$images"/page-*)
            rm -rf "$work/restore"
            mkdir "$work/restore"
            misread=-
            if [ "$reader" = tesseract ]; then
                printf '%s\n' "${scans[@]}" | xargs -P "$jobs" -I{} \
                    sh -c 'tesseract "$1" "${1%.*}" --psm 6 -c tessedit_char_whitelist="$2" >/dev/null 2>&1' _ {} "$whitelist"
                cat "$images"/page-*.txt > "$work/restore/scan.txt"
                rm -f "$images"/page-*.txt
                # A line is misread when the OCR text holds it nowhere as printed (blanks squeezed).
                tr -s ' ' < "$work/restore/scan.txt" | sed 's/^ *//; s/ *$//' > "$work/read.txt"
                misread=$(grep -cvxFf "$work/read.txt" "$dir/lines.txt" || true)/$(wc -l < "$dir/lines.txt")
            else
                cp "${scans[@]}" "$work/restore/"
            fi
            rebuilds=no
            restore=no
            if (cd "$work/restore" && "$build/unparcelon" -t --restore -j "$jobs" .) > "$work/log" 2>&1; then
                rebuilds=yes
                restore=identical
                for piece in "$dir"/"${file%.asc}".0??; do
                    cmp -s "$piece" "$work/restore/$(basename "$piece")" || restore=different
                done
            fi
            printf '%-9s %-4s %-6s %5s %5s %9s %7s %9s %9s\n' "$name" "$dpi" "$cycle" "$seed" "${#scans[@]}" \
                "$misread" "$(rows_erased "$work/log")" "$rebuilds" "$restore"
          done
        done
    done
done
