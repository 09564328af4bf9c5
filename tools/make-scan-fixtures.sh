#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes the scan fixtures: the pieces of a small key printed as lpr would print them (enscript,
# Courier), rendered to page images by Ghostscript and put through what a scanner adds, in the
# forms a scan comes in.
#
#     tools/make-scan-fixtures.sh PATH-TO-PARCELON [OUTPUT-FOLDER]
#
# unparcelon, for the print form, is taken from the folder parcelon is in.
# OUTPUT-FOLDER defaults to tests/piece/fixtures/scans. The results are committed, and the tests read
# them without running this script. Making them needs these Debian packages (the CI does not
# install them): enscript ghostscript imagemagick img2pdf python3.
#
# The key is made here from a fixed seed and parcelon is deterministic, so a run with the same
# program versions gives the same pieces and images (the PDF holds the time it was made).
#     key.bin                600 bytes, split with -r 200: any 1 of its 3 pieces rebuilds it
#     key.001 key.002 key.003 its pieces, to compare restored pieces with
#     text-layer.pdf         key.001 and key.002 printed by enscript and ps2pdf, a page each: a PDF
#                            whose pages have a text layer
#     grey-300.png           key.001 at 300 dpi, grey, cut to the printed area (as are all below)
#     colour-200-skewed.jpg  key.002 at 200 dpi, turned by 1 degree, a blur of 0.7 pixel, noise, as
#                            a colour JPEG of quality 75
#     two-pages.tif          key.003 and key.001 at 300 dpi, turned by -0.8 degree, black and white,
#                            one TIFF page each (Group 4, as a document scanner writes them)
#     scanned.pdf            grey-300.png as the one page of a PDF without a text layer (img2pdf)
#     grey-600.png           key.003 at 600 dpi, grey
#     bilevel-300.pbm        key.002 at 300 dpi, black and white, as a PBM
#     across-pages.pdf       key.001 and key.002 printed by enscript and ps2pdf, 10 lines a page: each
#                            piece goes on over two pages of a PDF with a text layer
#     print-form/key.00N-300.jpg  the print form of key.00N (unparcelon --print), a page each, at
#                            300 dpi, cut to the printed area, turned by 1 degree, a blur of 0.7
#                            pixel, noise, as a grey JPEG of quality 75: what
#                            tools/print-scan-simulation.sh makes of a page scanned once
#     print-form/key.00N-200.jpg  the same at 200 dpi
#                            The noise seeds are fixed and were not chosen: page N has seed N, as
#                            in tools/print-scan-simulation.sh.
set -euo pipefail

parcelon=$(realpath "$1")
unparcelon=$(dirname "$parcelon")/unparcelon
out=$(realpath -m "${2:-$(dirname "$0")/../tests/piece/fixtures/scans}")
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

python3 -c 'import random, sys; random.seed(25); sys.stdout.buffer.write(random.randbytes(600))' > key.bin
"$parcelon" -r 200 key.bin > /dev/null
cp key.bin key.001 key.002 key.003 "$out/"

# One piece a page, Courier 10 as lpr's enscript prints it, without page headers.
print_pdf() {  # print_pdf OUT.pdf PIECE...
    enscript -q -B -f Courier10 -o - "${@:2}" | ps2pdf - "$1"
}
# The page at dpi, grey, cut to what is printed with a margin.
page_image() {  # page_image PIECE DPI OUT
    print_pdf "$work/page.pdf" "$1"
    gs -q -dNOPAUSE -dBATCH -sDEVICE=pnggray -dTextAlphaBits=4 -r"$2" -sOutputFile="$work/page.png" "$work/page.pdf"
    convert "$work/page.png" -trim +repage -bordercolor white -border "$(( $2 / 5 ))" "$3"
}

print_pdf "$out/text-layer.pdf" key.001 key.002
enscript -q -B -L 10 -f Courier10 -o - key.001 key.002 | ps2pdf - "$out/across-pages.pdf"

page_image key.001 300 grey-300.png
convert grey-300.png -strip -define png:exclude-chunks=date,time "$out/grey-300.png"

page_image key.002 200 plain-200.png
convert plain-200.png -background white -rotate 1 -blur 0x0.7 -seed 25 -attenuate 0.4 +noise Gaussian \
    -type TrueColor -quality 75 -density 200 -units PixelsPerInch -strip "$out/colour-200-skewed.jpg"

page_image key.003 300 page-a.png
page_image key.001 300 page-b.png
convert page-a.png page-b.png -background white -rotate -0.8 +repage -threshold 55% -type Bilevel -compress Group4 \
    -density 300 -units PixelsPerInch -strip "$out/two-pages.tif"

# A scanner's PDF: the page image alone, no text layer, which the reader renders again.
img2pdf --nodate -o "$out/scanned.pdf" "$out/grey-300.png"

page_image key.003 600 page-600.png
convert page-600.png -density 600 -units PixelsPerInch -strip -define png:exclude-chunks=date,time "$out/grey-600.png"

page_image key.002 300 page-pbm.png
convert page-pbm.png -threshold 55% "$out/bilevel-300.pbm"


# The print form of each piece, a page each, scanned once: the page cut to what is printed with a
# margin, then what a scanner adds.
mkdir -p "$out/print-form"
"$unparcelon" -q --print print-form.pdf key.001 key.002 key.003
scan() {  # scan IN OUT DEGREES SEED DPI: what a scanner adds
    convert "$1" -seed "$4" -background white -rotate "$3" -blur 0x0.7 -attenuate 0.5 +noise Gaussian \
        -colorspace Gray -quality 75 -density "$5" -units PixelsPerInch -strip "$2"
}
for dpi in 300 200; do
    gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=pnggray -dTextAlphaBits=4 -r"$dpi" -sOutputFile=form-%d.png print-form.pdf
    for page in 1 2 3; do
        convert "form-$page.png" -trim +repage -bordercolor white -border $(( dpi / 5 )) "cut-$page.png"
        scan "cut-$page.png" "$out/print-form/key.00$page-$dpi.jpg" 1 "$page" "$dpi"
    done
done

ls -l "$out" "$out/print-form"
