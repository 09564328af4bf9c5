#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes the OCR fixtures: the pieces of a 2 KB key printed as lpr would print them, rendered to page
# images, optionally given what a scanner adds, and read back by the tesseract command line. Only
# tesseract's text is kept, one file per split and setting, with the key itself.
#
#     tools/make-ocr-fixtures.sh PATH-TO-PARCELON [OUTPUT-FOLDER]
#
# OUTPUT-FOLDER defaults to tests/piece/fixtures/ocr. The texts are committed and the tests read
# them without running this script. Making them needs these Debian packages (the CI does not
# install them):
#
#     enscript paps ghostscript imagemagick tesseract-ocr tesseract-ocr-eng fonts-dejavu-core
#     fonts-liberation xxd coreutils
#
# The key is 2048 bytes made from fixed text, split twice: 9 of 27 (-s 10 -r 200) and 1 of 3
# (-r 200). Each piece is printed as a job of its own, one page each. The sixteen settings are four
# printings, each read four ways:
#     printings  enscript Courier 10 pt, enscript Courier 12 pt, paps DejaVu Sans Mono 9 pt,
#                paps Liberation Mono 11 pt
#     readings   300 dpi; 200 dpi with the whitelist; 300 dpi scanned with the whitelist; 200 dpi
#                scanned
# where "scanned" is a rotation of 0.5 degree, a blur of 0.7 pixel, some noise and JPEG at quality
# 75 (ImageMagick), and "the whitelist" keeps tesseract (--psm 6, LSTM) to the Base64 alphabet, the
# blank and the few signs of a piece's start and header lines.
#
# One scan is kept as it is, for unparcelon's own reading of pages: key-9of27-pages.tif, the 27
# pieces of the 9 of 27 split one after the other as one job (enscript, Courier 10 pt, 64 lines a
# page, so that four pieces go on from one page to the next), at 300 dpi, each page cut to what is
# printed, turned by -0.8 degree, black and white, five TIFF pages (Group 4).
set -euo pipefail
export LC_ALL=C.UTF-8 TZ=UTC SOURCE_DATE_EPOCH=0

parcelon=$(realpath "${1:?usage: $0 PATH-TO-PARCELON [OUTPUT-FOLDER]}")
here=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${2:-$here/tests/piece/fixtures/ocr}")
for program in enscript paps gs convert tesseract xxd sha256sum; do
    command -v "$program" >/dev/null || { echo "$0: $program is missing (see the packages above)" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

whitelist='ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/= <>:.-'

# The key: 64 SHA-256 sums of fixed lines, 2048 bytes.
mkdir -p "$work/key" "$out"
for i in $(seq 0 63); do printf 'key %d' "$i" | sha256sum | cut -c1-64; done | xxd -r -p >"$work/key/key.bin"
cp "$work/key/key.bin" "$out/key.bin"
split_key() {  # FOLDER ARGUMENTS...: the key's pieces in FOLDER
    mkdir -p "$work/$1"
    cp "$work/key/key.bin" "$work/$1/"
    (cd "$work/$1" && "$parcelon" "${@:2}" key.bin >/dev/null && rm key.bin)
}
split_key 9of27 -s 10 -r 200
split_key 1of3 -r 200

# print PRINTING PIECE OUT.ps
print_piece() {
    case $1 in
        courier10) enscript -q -B -f Courier10 -p "$3" "$2" ;;
        courier12) enscript -q -B -f Courier12 -p "$3" "$2" ;;
        dejavu9) paps --font="DejaVu Sans Mono 9" "$2" >"$3" ;;
        liberation11) paps --font="Liberation Mono 11" "$2" >"$3" ;;
    esac
}

# read_page PS READING: tesseract's text of the first page of PS
read_page() {
    local ps=$1 reading=$2 dpi=300 scanned=no whitelisted=no
    case $reading in
        300) ;;
        200-wl) dpi=200 whitelisted=yes ;;
        300-scan-wl) scanned=yes whitelisted=yes ;;
        200-scan) dpi=200 scanned=yes ;;
    esac
    local image=${ps%.ps}-$reading.png
    gs -q -dSAFER -dBATCH -dNOPAUSE -dFirstPage=1 -dLastPage=1 -sDEVICE=pnggray -r"$dpi" -o "$image" "$ps"
    if [ "$scanned" = yes ]; then
        convert "$image" -background white -rotate 0.5 -blur 0x0.7 -seed 1 -attenuate 0.4 +noise Gaussian \
            -quality 75 "${image%.png}.jpg"
        image=${image%.png}.jpg
    fi
    local options=(--psm 6)
    [ "$whitelisted" = yes ] && options+=(-c "tessedit_char_whitelist=$whitelist")
    OMP_THREAD_LIMIT=1 tesseract "$image" stdout "${options[@]}" 2>/dev/null
}

# one SPLIT PRINTING READING: the text of every piece of SPLIT, one after the other
one() {
    local split=$1 printing=$2 reading=$3 piece
    for piece in "$work/$split"/key.0*; do
        local ps="$work/$split-$printing-$(basename "$piece").ps"
        [ -f "$ps" ] || print_piece "$printing" "$piece" "$ps"
        read_page "$ps" "$reading"
    done >"$out/$printing-$reading/key-$split.txt"
}
export -f one print_piece read_page
export work out whitelist

for printing in courier10 courier12 dejavu9 liberation11; do
    for reading in 300 200-wl 300-scan-wl 200-scan; do
        rm -rf "${out:?}/$printing-$reading"
        mkdir -p "$out/$printing-$reading"
        # Each printing's pages are made once, before its readings run side by side.
        for split in 9of27 1of3; do
            for piece in "$work/$split"/key.0*; do
                ps="$work/$split-$printing-$(basename "$piece").ps"
                [ -f "$ps" ] || print_piece "$printing" "$piece" "$ps"
            done
        done
    done
done
for printing in courier10 courier12 dejavu9 liberation11; do
    for reading in 300 200-wl 300-scan-wl 200-scan; do
        for split in 9of27 1of3; do echo "$split $printing $reading"; done
    done
done | xargs -P "${JOBS:-6}" -L 1 bash -c 'one "$0" "$1" "$2"'
cat "$work/9of27"/key.0* >"$work/pieces.txt"
enscript -q -B -L 64 -f Courier10 -o - "$work/pieces.txt" | gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pnggray \
    -dTextAlphaBits=4 -r300 -o "$work/pages-%d.png" -
pages=()
for page in "$work"/pages-?.png; do
    convert "$page" -trim +repage -bordercolor white -border 60 "${page%.png}-cut.png"
    pages+=("${page%.png}-cut.png")
done
convert "${pages[@]}" -background white -rotate -0.8 +repage -threshold 55% -type Bilevel -compress Group4 \
    -density 300 -units PixelsPerInch -strip "$out/key-9of27-pages.tif"
du -sh "$out"
