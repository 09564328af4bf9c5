#!/bin/bash
# SPDX-License-Identifier: MIT
# The print form through a simulated printer and scanner: a 2 KB key is split 1 of 3 and 9 of 27,
# unparcelon --print draws every piece into a PDF, Ghostscript renders its pages at 300 and 200 dpi,
# ImageMagick adds what a scanner adds (a 1 degree rotation, a blur of 0.7 pixel, noise, JPEG at
# quality 75), once or twice (print, scan, print, scan: the second print is of the first scan), and
# the tesseract program reads every page, restricted to the print form's characters. For each
# setting it prints the lines misread, whether unparcelon rebuilds the key from the OCR text alone,
# and whether --restore from it writes pieces byte-identical to the originals.
#
#   tools/print-scan-simulation.sh [-b BUILD] [-o OUT] [-j JOBS]
#
# BUILD is the build folder holding parcelon and unparcelon (default build-test); the degraded page
# images are kept in OUT (default print-scan-out), one folder per setting, for fixtures. Needs
# ghostscript, imagemagick, tesseract-ocr with tesseract-ocr-eng, poppler-utils and openssl.
set -euo pipefail
# One thread a page: the pages run side by side, and tesseract's own threads would fight them.
export OMP_THREAD_LIMIT=1

root=$(cd "$(dirname "$0")/.." && pwd)
build=build-test
out=print-scan-out
jobs=$(nproc)
while getopts "b:o:j:" option; do
    case $option in
        b) build=$OPTARG ;;
        o) out=$OPTARG ;;
        j) jobs=$OPTARG ;;
        *) echo "usage: $0 [-b BUILD] [-o OUT] [-j JOBS]" >&2; exit 1 ;;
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

# The same 2048 bytes on every run: AES-CTR of zeros under a fixed key.
head -c 2048 /dev/zero | openssl enc -aes-128-ctr -nosalt -K 00112233445566778899aabbccddeeff -iv 00000000000000000000000000000000 > "$work/key.asc"

# What a scanner adds to a page image: $1 in, $2 out, $3 the rotation in degrees, $4 a noise seed.
scan() {
    convert "$1" -seed "$4" -background white -rotate "$3" -blur 0x0.7 -attenuate 0.5 +noise Gaussian \
        -colorspace Gray -quality 75 "$2"
}
export -f scan

printf '%-8s %-4s %-6s %6s %8s %9s %8s\n' split dpi cycle pages misread rebuilds restore
for split in "1of3:-r 200" "9of27:-s 10 -r 200"; do
    name=${split%%:*}
    options=${split#*:}
    dir="$work/$name"
    mkdir -p "$dir"
    cp "$work/key.asc" "$dir/"
    # shellcheck disable=SC2086
    (cd "$dir" && "$build/parcelon" $options key.asc >/dev/null)
    (cd "$dir" && "$build/unparcelon" -q --print key.pdf key.0??)
    pdftotext -layout "$dir/key.pdf" - | sed -n 's/^ *\([0-9]\{4,\} .*\)/\1/p' | tr -s ' ' > "$dir/lines.txt"
    for dpi in 300 200; do
        rm -f "$dir"/page-*.png
        gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pnggray -r"$dpi" -sOutputFile="$dir/page-%02d.png" "$dir/key.pdf"
        for cycle in once twice; do
            setting="$name-$dpi-$cycle"
            images="$out/$setting"
            rm -rf "$images"
            mkdir -p "$images"
            # The first scan turns the page by 1 degree; the second, of a print of the first scan,
            # turns it back by 0.6 degree and adds its own blur and noise.
            # Every page has noise of its own, as every pass through a scanner has.
            for page in "$dir"/page-*.png; do
                base=$(basename "$page" .png)
                number=${base#page-}
                echo "$page $images/$base.jpg $images/$base.first.jpg $cycle $((10#$number))"
            done | xargs -P "$jobs" -n 5 bash -c '
                scan "$0" "$2" 1 "$4"
                if [ "$3" = twice ]; then scan "$2" "$1" -0.6 "$((1000 + $4))"; rm "$2"; else mv "$2" "$1"; fi'
            ls "$images"/page-*.jpg | xargs -P "$jobs" -I{} \
                sh -c 'tesseract "$1" "${1%.jpg}" --psm 6 -c tessedit_char_whitelist="$2" >/dev/null 2>&1' _ {} "$whitelist"
            cat "$images"/page-*.txt > "$work/scan.txt"
            rm -f "$images"/page-*.txt
            # A line is misread when the OCR text holds it nowhere as printed (blanks squeezed).
            tr -s ' ' < "$work/scan.txt" | sed 's/^ *//; s/ *$//' > "$work/read.txt"
            misread=$(grep -cvxFf "$work/read.txt" "$dir/lines.txt" || true)
            rebuilds=no
            "$build/unparcelon" -q -t "$work/scan.txt" >/dev/null 2>&1 && rebuilds=yes
            restore=no
            rm -rf "$work/restore"
            mkdir "$work/restore"
            cp "$work/scan.txt" "$work/restore/"
            if "$build/unparcelon" -q -t --restore "$work/restore/scan.txt" >/dev/null 2>&1; then
                restore=identical
                for piece in "$dir"/key.0??; do
                    cmp -s "$piece" "$work/restore/$(basename "$piece")" || restore=different
                done
            fi
            pages=$(ls "$images"/page-*.jpg | wc -l)
            printf '%-8s %-4s %-6s %6s %8s %9s %8s\n' "$name" "$dpi" "$cycle" "$pages" \
                "$misread/$(wc -l < "$dir/lines.txt")" "$rebuilds" "$restore"
        done
    done
done
