#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Prints pieces the way lpr would, turns the pages into the images a scanner gives, and reads them
# back with unparcelon: which settings rebuild the file, and the seconds each page took.
#
#     bench/scan-targets.sh BUILD-FOLDER [SETTINGS...]
#
# BUILD-FOLDER holds the built parcelon, unparcelon and unparcelon-ocr. The key is 2048 bytes from a
# fixed seed, split 9 of 27 (-s 10 -r 200) and 1 of 3 (-r 200). Each setting prints every piece on
# a page of its own, renders it with Ghostscript and, for a "scanned" setting, turns it by 0.5
# degree, blurs it by 0.7 pixel, adds noise and saves it as a JPEG of quality 75; unparcelon -t then
# reads all the pages of the set at once. The 16 settings (or those named) are:
#     courier10-300 courier12-200    enscript, Courier
#     dejavu9-300 dejavu11-200       paps, DejaVu Sans Mono
#     liberation10-300 liberation12-200  paps, Liberation Mono
#     ocrb10-300 ocrb11-200          paps, OCR B
# each clean and with "-scanned" after it; and the print form (unparcelon --print) at 300 and 200
# dpi, scanned (form-300-scanned, form-200-scanned) and printed and scanned twice over
# (form-300-rescanned: the scanned pages put into a PDF by img2pdf, rendered and scanned again),
# read with --restore -t, which must restore every piece byte for byte. Needs enscript, paps,
# ghostscript, imagemagick, img2pdf and the
# fonts (fonts-dejavu-core fonts-liberation fonts-ocr-b), tesseract-ocr-eng, bc and time.
# "s/page" is the run's wall time over its pages, all read at once on every core; "CPU s/page" the
# processor time of the run and its helpers over its pages, what one page costs one core.
set -euo pipefail

build=$(realpath "$1")
shift
settings=("$@")
if [ ${#settings[@]} -eq 0 ]; then
    for base in courier10-300 courier12-200 dejavu9-300 dejavu11-200 liberation10-300 liberation12-200 ocrb10-300 ocrb11-200; do
        settings+=("$base" "$base-scanned")
    done
    settings+=(form-300-scanned form-200-scanned form-300-rescanned)
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
jobs=$(nproc)

python3 -c 'import random, sys; random.seed(2048); sys.stdout.buffer.write(random.randbytes(2048))' > "$work/key.bin"
mkdir "$work/set27" "$work/set3"
(cd "$work/set27" && cp ../key.bin . && "$build/parcelon" -s 10 -r 200 key.bin > /dev/null && rm key.bin)
(cd "$work/set3" && cp ../key.bin . && "$build/parcelon" -r 200 key.bin > /dev/null && rm key.bin)

# print PIECE OUT.png SETTING: one page of the piece as the setting prints and scans it.
print_page() {
    local piece=$1 out=$2 setting=$3
    local base=${setting%-scanned} font size dpi
    dpi=${base##*-}
    font=${base%-*}
    size=${font//[a-z]/}
    font=${font//[0-9]/}
    case $font in
        courier) enscript -q -B -f "Courier$size" -o - "$piece" | ps2pdf - "$out.pdf" ;;
        dejavu) paps --font="DejaVu Sans Mono $size" "$piece" | ps2pdf - "$out.pdf" ;;
        liberation) paps --font="Liberation Mono $size" "$piece" | ps2pdf - "$out.pdf" ;;
        ocrb) paps --font="OCR B $size" "$piece" | ps2pdf - "$out.pdf" ;;
    esac
    gs -q -dNOPAUSE -dBATCH -sDEVICE=pnggray -dTextAlphaBits=4 -r"$dpi" -dFirstPage=1 -dLastPage=1 \
        -sOutputFile="$out.png" "$out.pdf"
    rm "$out.pdf"
    if [ "$setting" != "$base" ]; then
        convert "$out.png" -background white -rotate 0.5 -blur 0x0.7 -attenuate 0.4 +noise Gaussian \
            -quality 75 -density "$dpi" -units PixelsPerInch "$out.jpg"
        rm "$out.png"
    fi
}
export -f print_page

# scan IN.png OUT.jpg DPI: what a scanner makes of a printed page.
scan_page() {
    convert "$1" -background white -rotate 1 -blur 0x0.7 -attenuate 0.4 +noise Gaussian \
        -quality 75 -density "$3" -units PixelsPerInch "$2"
}
export -f scan_page

# print_forms SET PAGES SETTING: the print form of every piece of the set, one page image a page.
print_forms() {
    local set=$1 pages=$2 setting=$3 dpi
    dpi=$(echo "$setting" | cut -d- -f2)
    "$build/unparcelon" --print "$pages/form.pdf" "$set"/key.* > /dev/null
    gs -q -dNOPAUSE -dBATCH -sDEVICE=pnggray -dTextAlphaBits=4 -r"$dpi" -sOutputFile="$pages/p-%03d.png" "$pages/form.pdf"
    rm "$pages/form.pdf"
    find "$pages" -name 'p-*.png' | xargs -P "$jobs" -I{} bash -c 'scan_page "$1" "${1%.png}.jpg" "$2" && rm "$1"' _ {} "$dpi"
    if [ "${setting##*-}" = rescanned ]; then
        img2pdf --nodate -o "$pages/again.pdf" "$pages"/p-*.jpg
        rm "$pages"/p-*.jpg
        gs -q -dNOPAUSE -dBATCH -sDEVICE=pnggray -r"$dpi" -sOutputFile="$pages/q-%03d.png" "$pages/again.pdf"
        rm "$pages/again.pdf"
        find "$pages" -name 'q-*.png' | xargs -P "$jobs" -I{} bash -c 'scan_page "$1" "${1%.png}.jpg" "$2" && rm "$1"' _ {} "$dpi"
    fi
}

printf '%-24s %-8s %5s %8s %10s %10s  %s\n' setting set pages seconds "s/page" "CPU s/page" result
rebuilt27=0
for setting in "${settings[@]}"; do
    for set in set27 set3; do
        pages="$work/$setting-$set"
        mkdir "$pages"
        form=false
        [ "${setting%%-*}" = form ] && form=true
        if $form; then
            print_forms "$work/$set" "$pages" "$setting"
        else
            for piece in "$work/$set"/key.*; do echo "$piece $pages/$(basename "$piece" | tr . -) $setting"; done |
                xargs -P "$jobs" -n 3 bash -c 'print_page "$@"' _
        fi
        count=$(find "$pages" -type f | wc -l)
        status=0
        # The wall time and the processor time of the run and of its helpers, in seconds.
        read_options=(-t)
        $form && read_options=(--restore -t)
        (cd "$pages" && /usr/bin/time -f '%e %U %S' -o ../times "$build/unparcelon" "${read_options[@]}" ./*) > "$pages.log" 2>&1 || status=$?
        read -r seconds user system < <(tail -n 1 "$work/times")
        result="cannot be rebuilt"
        if [ "$status" -eq 0 ]; then
            result="rebuilt"
            [ "$set" = set27 ] && rebuilt27=$((rebuilt27 + 1))
            if $form; then
                same=0 total=0
                for piece in "$work/$set"/key.*; do
                    total=$((total + 1))
                    cmp -s "$piece" "$pages/$(basename "$piece")" && same=$((same + 1))
                done
                result="$result, $same of $total pieces restored byte for byte"
            fi
        fi
        label="9 of 27"
        [ "$set" = set3 ] && label="1 of 3"
        printf '%-24s %-8s %5d %8.1f %10.2f %10.2f  %s\n' "$setting" "$label" "$count" "$seconds" \
            "$(echo "$seconds / $count" | bc -l)" "$(echo "($user + $system) / $count" | bc -l)" "$result"
        rm -rf "$pages"
    done
done
echo "9 of 27 rebuilt in $rebuilt27 of ${#settings[@]} settings, with $jobs threads on $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
